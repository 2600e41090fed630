import { ShareBar } from "../../components/ShareBar";
import { barPercent } from "./dashboardLogic";

export function CategoryTimeList({
  cats,
  total,
}: {
  cats: { name: string; seconds: number; color: string }[];
  total: number;
}) {
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16 }}>
      {cats.map((c) => (
        <div
          key={c.name}
          style={{
            minHeight: 34,
            display: "flex",
            flexDirection: "column",
            justifyContent: "center",
          }}
        >
          <ShareBar
            name={c.name}
            seconds={c.seconds}
            color={c.color}
            pct={barPercent(c.seconds, total)}
            gap={7}
          />
        </div>
      ))}
    </div>
  );
}
