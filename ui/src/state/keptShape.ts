// Checks of the values a screen accepts back from the view state, built from small parts so
// that each screen states the shape it kept in one line per field.
export type Guard<T> = (value: unknown) => value is T;

export const isString: Guard<string> = (value): value is string => typeof value === "string";
export const isFlag: Guard<boolean> = (value): value is boolean => typeof value === "boolean";
export const isNumber: Guard<number> = (value): value is number =>
  typeof value === "number" && Number.isFinite(value);
export const isInteger: Guard<number> = (value): value is number => Number.isInteger(value);
// A date as the page writes it, YYYY-MM-DD.
export const isDateKey: Guard<string> = (value): value is string =>
  isString(value) && /^\d{4}-\d{2}-\d{2}$/.test(value);

export function oneOf<const T extends readonly (string | number | null)[]>(
  ...choices: T
): Guard<T[number]> {
  return (value): value is T[number] => (choices as readonly unknown[]).includes(value);
}

export function orNull<T>(guard: Guard<T>): Guard<T | null> {
  return (value): value is T | null => value === null || guard(value);
}

export function listOf<T>(guard: Guard<T>): Guard<T[]> {
  return (value): value is T[] => Array.isArray(value) && value.every(guard);
}

// An object with at least these fields, each of its shape.
export function shaped<T extends object>(fields: { [K in keyof T]-?: Guard<T[K]> }): Guard<T> {
  return (value): value is T => {
    if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
    const record = value as Record<string, unknown>;
    return Object.entries(fields).every(([key, guard]) =>
      (guard as Guard<unknown>)(Object.hasOwn(record, key) ? record[key] : undefined),
    );
  };
}

// A field the page reads with a default when it is missing.
export function orAbsent<T>(guard: Guard<T>): Guard<T> {
  return (value): value is T => value === undefined || guard(value);
}
