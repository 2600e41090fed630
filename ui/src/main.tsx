import "./main.css";
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { listen } from "./host";

// The frame the screens will fill. Until they exist it shows the product name and follows
// deep links to the settings route.
function App() {
  const [route, setRoute] = useState(window.location.hash || "#/");
  useEffect(() => {
    const onHash = () => setRoute(window.location.hash || "#/");
    window.addEventListener("hashchange", onHash);
    const unlisten = listen<string>("deep-link", ({ payload }) => {
      if (payload === "settings") window.location.hash = "#/settings";
    });
    return () => {
      window.removeEventListener("hashchange", onHash);
      unlisten.then((fn) => fn()).catch(() => {});
    };
  }, []);
  return (
    <main className="km-frame">
      <h1>Kestrowmark</h1>
      <p data-route={route}>{route}</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
