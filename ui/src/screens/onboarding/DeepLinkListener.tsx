// Follows the program's deep links: the one route today is the settings screen.
import { useEffect } from "react";
import { useNavigate } from "react-router-dom";
import { onDeepLink, unlistenLater } from "../../lib/events";

export function DeepLinkListener() {
  const navigate = useNavigate();
  useEffect(() => {
    const stop = onDeepLink((route) => {
      if (route === "settings") navigate("/settings");
    });
    return () => unlistenLater(stop);
  }, [navigate]);
  return null;
}
