// What the report renderer is given, bounded. The parser nests once per container marker and
// pairs emphasis and link marks against each other, and a model caught in a loop writes
// thousands of them ("- - - …", ">>>>…", "*_*_…"): 2,000 nested items took the page for 20 s,
// 20,000 quote marks blanked it. Past each bound the marks are shown as text (a backslash before
// each). Only the display is bounded; copying and saving give the stored text.

// Containers (quotes, list items) one line may open.
export const MAX_MARKDOWN_DEPTH = 16;
// Leading white space a line keeps, in columns (a tab counts four): indented lists nest by it.
export const MAX_MARKDOWN_INDENT = 64;
// Emphasis and link marks ("*", "_", "[") of one block (up to a blank line) that keep their
// meaning: a report's bold and links stay far below it.
export const MAX_INLINE_MARKS = 200;
// Characters rendered, over twice the longest report a model writes (1,536 tokens); a longer text is
// cut at the last line break before this.
export const MAX_MARKDOWN_CHARS = 16_000;

const CONTAINER_MARKER = /^(?:>|[-*+](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))/;
const INLINE_MARKS = new Set(["*", "_", "["]);

// The container prefix of a line, bounded; returns it and where the line's content begins
// (`escaped` when the prefix ends with a backslash it added).
function boundPrefix(line: string): { prefix: string; rest: number; escaped: boolean } {
  let prefix = "";
  let depth = 0;
  let columns = 0;
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    if (c === " " || c === "\t") {
      const width = c === "\t" ? 4 : 1;
      if (columns + width <= MAX_MARKDOWN_INDENT) prefix += c;
      columns += width;
      i++;
      continue;
    }
    const marker = CONTAINER_MARKER.exec(line.slice(i, i + 11))?.[0];
    if (!marker) break;
    if (++depth > MAX_MARKDOWN_DEPTH) {
      // A backslash before its punctuation makes the marker literal text.
      const at = i + marker.length - 1;
      return { prefix: prefix + line.slice(i, at) + "\\", rest: at, escaped: true };
    }
    prefix += marker;
    i += marker.length;
  }
  return { prefix, rest: i, escaped: false };
}

export function boundMarkdown(markdown: string): { text: string; cut: boolean } {
  let text = markdown;
  let cut = false;
  if (text.length > MAX_MARKDOWN_CHARS) {
    const end = text.lastIndexOf("\n", MAX_MARKDOWN_CHARS);
    text = text.slice(0, end > 0 ? end : MAX_MARKDOWN_CHARS);
    cut = true;
  }
  let marks = 0;
  const lines = text.split("\n").map((line) => {
    if (line.trim() === "") marks = 0;
    const { prefix, rest, escaped: afterEscape } = boundPrefix(line);
    let out = prefix;
    let escaped = afterEscape;
    for (let i = rest; i < line.length; i++) {
      const c = line[i];
      if (!escaped && INLINE_MARKS.has(c) && ++marks > MAX_INLINE_MARKS) out += "\\";
      escaped = !escaped && c === "\\";
      out += c;
    }
    return out;
  });
  return { text: lines.join("\n"), cut };
}
