/** The menu-bar panel's root view. Its usage card is built on top of this. */
export function MenuBarPanel() {
  return <main className="placeholder-window" data-screen="menu-bar" />;
}
