import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

import i18n from "../../i18n";
import { unreadableEventText } from "./unreadableEvent";

const EXPORT_SOURCE = join(
  dirname(fileURLToPath(import.meta.url)),
  ...["..", "..", "..", "..", "src", "sync", "data_export.cpp"],
);

const t = i18n.getFixedT("en");

describe("an export refused for an unreadable event", () => {
  it("is read in the form the program writes it", () => {
    const format = readFileSync(EXPORT_SOURCE, "utf8").match(/"(stored event \{\}[^"]*)"/)?.[1];
    expect(format).toBeDefined();
    const values = ["42", "2024-01-05T23:30:00Z", "[json.exception.parse_error.101] x"];
    const message = format!.replace(/\{\}/g, () => values.shift()!);
    expect(unreadableEventText(`SERIALIZATION_ERROR:serialization error: ${message}`, t)).toBe(
      "Export failed: stored data could not be read (event 42, started 2024-01-05 18:30)",
    );
  });

  it.each([
    ["another serialization error", "SERIALIZATION_ERROR:serialization error: invalid JSON"],
    [
      "the same words under another code",
      "OTHER:stored event 1 at 2024-01-05T23:30:00Z is not JSON: x",
    ],
    ["a rejection without a code", "stored event 1 at 2024-01-05T23:30:00Z is not JSON: x"],
  ])("leaves %s to the caller", (_, rejection) => {
    expect(unreadableEventText(rejection, t)).toBeNull();
  });
});
