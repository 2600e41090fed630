// Shows what the program last reported about recording; a click only asks for the change.
import { useCallback, useEffect, useState } from "react";
import { onRecordingChanged, unlistenLater } from "../lib/events";
import { ipcClient } from "../lib/ipcClient";

export function useRecording() {
  const [recording, setRecording] = useState(false);
  useEffect(() => {
    let live = true;
    ipcClient.getRecordingState().then(
      (on) => live && setRecording(on),
      () => {},
    );
    const stop = onRecordingChanged((on) => setRecording(on));
    return () => {
      live = false;
      unlistenLater(stop);
    };
  }, []);
  const toggle = useCallback((enabled: boolean) => {
    ipcClient.setRecording(enabled).catch(() => {});
  }, []);
  return { recording, toggle };
}
