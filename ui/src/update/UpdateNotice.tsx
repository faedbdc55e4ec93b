/** The application update notice under the title bar, and the notifications bell. Slots of the frame. */
export function UpdateNotice() {
  return null;
}

export function NotificationsBell() {
  return null;
}
