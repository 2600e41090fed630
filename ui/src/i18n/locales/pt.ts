// Filled in by the translators; until then every key falls back to English.
export default {};
