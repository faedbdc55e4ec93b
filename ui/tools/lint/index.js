// The lint's plugins, installed in this package of their own: typescript-eslint reads TypeScript through the
// compiler's JavaScript interface, which the page's TypeScript 7 compiler no longer has, so this package
// holds a TypeScript 6 for it alone (with ts-api-utils, which the page's package.json overrides to match).
// When typescript-eslint reads TypeScript 7, the plugins can move into the page's own dependencies.
export { default as reactHooks } from "eslint-plugin-react-hooks";
export { default as tseslint } from "typescript-eslint";
