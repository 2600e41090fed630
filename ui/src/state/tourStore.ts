// Whether the first-run tour is open.
import { createStore, useStore } from "./store";

export const tourStore = createStore<boolean>(false);

export function openTour(): void {
  if (!tourStore.get()) tourStore.set(true);
}

export function closeTour(): void {
  if (tourStore.get()) tourStore.set(false);
}

export const useTourOpen = () => useStore(tourStore);
