// Whether a write of the user's waits for the database file's check, read at mount and followed
// through the program's event, so that the page can say why a change is not saved yet.
import { useEffect, useState } from "react";
import { onDatabaseCheckChanged, unlistenLater } from "../lib/events";
import { ipcClient } from "../lib/ipcClient";
import type { DatabaseCheck } from "../lib/types";

export const NO_CHECK: DatabaseCheck = { checking: false, writesWaiting: false };

// An answer of another shape (an older program) says nothing is checked.
export function readDatabaseCheck(answer: unknown): DatabaseCheck {
  if (typeof answer !== "object" || answer === null) return NO_CHECK;
  const { checking, writesWaiting } = answer as Record<string, unknown>;
  return { checking: checking === true, writesWaiting: writesWaiting === true };
}

export function useDatabaseCheck(): DatabaseCheck {
  const [check, setCheck] = useState<DatabaseCheck>(NO_CHECK);
  useEffect(() => {
    let live = true;
    // An event that came before the first answer is newer than it.
    let told = false;
    const stop = onDatabaseCheckChanged((payload) => {
      told = true;
      if (live) setCheck(readDatabaseCheck(payload));
    });
    ipcClient.getDatabaseCheck().then(
      (answer) => live && !told && setCheck(readDatabaseCheck(answer)),
      () => {},
    );
    return () => {
      live = false;
      unlistenLater(stop);
    };
  }, []);
  return check;
}
