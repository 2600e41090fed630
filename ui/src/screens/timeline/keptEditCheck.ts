// An editor kept from the page before this one is brought back only for a record that still
// exists. The record is looked up on the day the editor was opened on, not on the day the page
// shows now: a page that followed today may come back on the next day, where the record is not.
import { useEffect, useRef, useState } from "react";
import { parseCommandError, type CommandError } from "../../lib/errors";

export type KeptEditCheck =
  { state: "checked" } | { state: "waiting" } | { state: "unreadable"; error: CommandError };

const CHECKED: KeptEditCheck = { state: "checked" };
const WAITING: KeptEditCheck = { state: "waiting" };

// Checks the edit the page started with (none opened since needs it). `lookUp` tells whether its
// record still exists; when it does not, `gone` closes the edit. When its day cannot be read the
// edit stays kept and unshown, and is looked up again once `retryOn` changes (a later answer of
// the page's own loads). Until "checked" the edit must not show.
export function useKeptEditCheck<T>(
  edit: T | null,
  lookUp: (edit: T) => Promise<boolean>,
  gone: (edit: T) => void,
  retryOn: unknown,
): KeptEditCheck {
  const [check, setCheck] = useState<KeptEditCheck>(() => (edit === null ? CHECKED : WAITING));
  const latest = useRef({ edit, lookUp, gone, retryOn });
  latest.current = { edit, lookUp, gone, retryOn };
  // What `retryOn` was when the last look-up started.
  const triedWith = useRef(retryOn);

  useEffect(() => {
    if (check.state !== "unreadable" || triedWith.current === retryOn) return;
    triedWith.current = retryOn;
    setCheck(WAITING);
  }, [check, retryOn]);

  useEffect(() => {
    if (check !== WAITING) return;
    const kept = latest.current.edit;
    if (kept === null) {
      setCheck(CHECKED);
      return;
    }
    triedWith.current = latest.current.retryOn;
    let live = true;
    latest.current.lookUp(kept).then(
      (found) => {
        if (!live) return;
        setCheck(CHECKED);
        if (!found) latest.current.gone(kept);
      },
      (reason) => {
        if (live) setCheck({ state: "unreadable", error: parseCommandError(reason) });
      },
    );
    return () => {
      live = false;
    };
  }, [check]);

  return check;
}
