/** The title bar's live quota meter and its popover. The frame places it; the meter is built on this slot. */
export function QuotaMeter(_props: { onSelectView: (key: string) => void }) {
  return null;
}
