// What the program offers for this device's folder in the sync folder while the sync pass does
// not write there, read at mount, after each pass and after the page acted on the offer.
import { useEffect, useState } from "react";
import { onSyncPassDone, unlistenLater } from "../lib/events";
import { ipcClient } from "../lib/ipcClient";
import type { SyncFolderOffer, SyncWayOn } from "../lib/types";

const OFFERS = ["none", "choose"] as const;
const WAYS = ["takeBack", "newName"] as const;
export const NO_OFFER: SyncFolderOffer = {
  offer: "none",
  device: null,
  name: null,
  lastWrote: null,
  recommend: null,
  quietSecs: null,
};

// The page's own announcement that it acted on the offer (took back, went on renamed).
const CHANGED = "km-sync-offer-changed";
export function announceSyncOfferChanged(): void {
  window.dispatchEvent(new Event(CHANGED));
}

// An answer of another shape (an older program answered true or false, or offered one way on
// alone) offers nothing.
export function readSyncFolderOffer(answer: unknown): SyncFolderOffer {
  if (typeof answer !== "object" || answer === null) return NO_OFFER;
  const { offer, device, name, lastWrote, recommend, quietSecs } = answer as Record<
    string,
    unknown
  >;
  if (!OFFERS.includes(offer as SyncFolderOffer["offer"])) return NO_OFFER;
  return {
    offer: offer as SyncFolderOffer["offer"],
    device: typeof device === "string" ? device : null,
    name: typeof name === "string" && name !== "" ? name : null,
    lastWrote: typeof lastWrote === "string" && lastWrote !== "" ? lastWrote : null,
    recommend: WAYS.includes(recommend as SyncWayOn) ? (recommend as SyncWayOn) : null,
    quietSecs: typeof quietSecs === "number" && quietSecs > 0 ? quietSecs : null,
  };
}

export function useSyncFolderOffer(): SyncFolderOffer {
  const [offer, setOffer] = useState<SyncFolderOffer>(NO_OFFER);
  useEffect(() => {
    let live = true;
    // A folder that cannot be looked at offers nothing; the pass reports its own failures.
    const look = () => {
      ipcClient.getSyncTakeBackOffer().then(
        (answer) => live && setOffer(readSyncFolderOffer(answer)),
        () => live && setOffer(NO_OFFER),
      );
    };
    look();
    const stop = onSyncPassDone(look);
    window.addEventListener(CHANGED, look);
    return () => {
      live = false;
      unlistenLater(stop);
      window.removeEventListener(CHANGED, look);
    };
  }, []);
  return offer;
}
