// The model the tour suggests: the smallest that runs comfortably, else the smallest that runs,
// else the smallest of all.
import { type CatalogModel, modelBytes, ramFit } from "../settings/llm/modelCatalog";

export function recommendModel(
  ramGb: number | null,
  catalog: readonly CatalogModel[],
): string | null {
  const smallest = (list: readonly CatalogModel[]) =>
    list.reduce<CatalogModel | null>(
      (best, m) => (best === null || modelBytes(m) < modelBytes(best) ? m : best),
      null,
    );
  const fitting = (fit: string) => catalog.filter((m) => ramFit(ramGb, m.recommendedRamGb) === fit);
  return (
    (smallest(fitting("comfortable")) ?? smallest(fitting("slow")) ?? smallest(catalog))?.id ?? null
  );
}
