export type WindowRole = "work" | "sign-in" | "menu-bar";

/** The page's role from the query parameter `window`; anything unknown is the work window. */
export function windowRoleFromSearch(search: string): WindowRole {
  const value = new URLSearchParams(search).get("window");
  if (value === "signin") return "sign-in";
  if (value === "menubar") return "menu-bar";
  return "work";
}
