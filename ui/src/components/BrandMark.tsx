// The product mark: a bird-like stroke glyph in the current colour with a dot at its upper right.
export function BrandMark({
  size = 18,
  holeColor = "var(--primary)",
}: {
  size?: number;
  holeColor?: string;
}) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <path
        d="M3 17c3-1 5-3.5 6.5-7L12 15l3-6 3 8"
        stroke="currentColor"
        strokeWidth={2.4}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      <circle cx="19" cy="5" r="3.2" fill="currentColor" />
      <circle cx="19" cy="5" r="1.3" fill={holeColor} />
    </svg>
  );
}
