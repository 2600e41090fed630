// Shows what the program last reported about recording (on or off, and why its writes fail, if
// they do); a click only asks for the change.
import { useCallback, useEffect, useState } from "react";
import { onRecordingChanged, onRecordingFaultChanged, unlistenLater } from "../lib/events";
import { ipcClient } from "../lib/ipcClient";
import type { RecordingFault } from "../lib/types";

export function useRecording() {
  const [recording, setRecording] = useState(false);
  const [fault, setFault] = useState<RecordingFault | null>(null);
  useEffect(() => {
    let live = true;
    // A change announced while the first reads travel wins over their answers.
    let faultTold = false;
    ipcClient.getRecordingState().then(
      (on) => live && setRecording(on),
      () => {},
    );
    ipcClient.getRecordingFault().then(
      (now) => live && !faultTold && setFault(now),
      () => {},
    );
    const stop = onRecordingChanged((on) => setRecording(on));
    const stopFault = onRecordingFaultChanged((now) => {
      faultTold = true;
      setFault(now);
    });
    return () => {
      live = false;
      unlistenLater(stop);
      unlistenLater(stopFault);
    };
  }, []);
  const toggle = useCallback((enabled: boolean) => {
    ipcClient.setRecording(enabled).catch(() => {});
  }, []);
  return { recording, fault, toggle };
}
