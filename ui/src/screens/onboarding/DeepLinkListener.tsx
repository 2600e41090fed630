// Follows the program's deep links: the one route today is the settings screen.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { onDeepLink, unlistenLater } from "../../lib/events";

export function DeepLinkListener() {
  const navigate = useNavigate();
  const { t } = useTranslation();
  useEffect(() => {
    let live = true;
    // A subscription granted after this effect ended is released as soon as it arrives.
    const stop = onDeepLink((route) => {
      if (live && route === "settings") navigate("/settings");
    });
    return () => {
      live = false;
      unlistenLater(stop);
    };
  }, [navigate, t]);
  return null;
}
