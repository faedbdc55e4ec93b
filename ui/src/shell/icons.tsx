import type { SVGProps } from "react";

/** Simple 16-unit line icons of the frame. Decorative: the controls that hold them carry the names. */
function Icon(props: SVGProps<SVGSVGElement>) {
  return (
    <svg
      width="16"
      height="16"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.4"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...props}
    />
  );
}

export const HouseIcon = () => (
  <Icon>
    <path d="M2.5 7.5 8 3l5.5 4.5" />
    <path d="M4 6.5V13h8V6.5" />
    <path d="M6.8 13V9.8h2.4V13" />
  </Icon>
);

export const TerminalFrameIcon = (props: SVGProps<SVGSVGElement>) => (
  <Icon {...props}>
    <rect x="2" y="3" width="12" height="10" rx="1.6" />
    <path d="m4.8 6.6 1.8 1.6-1.8 1.6" />
    <path d="M8.2 10h3" />
  </Icon>
);

export const DraftFrameIcon = (props: SVGProps<SVGSVGElement>) => (
  <Icon {...props}>
    <rect x="2" y="3" width="12" height="10" rx="1.6" strokeDasharray="2 1.6" />
    <path d="M8 6v4M6 8h4" />
  </Icon>
);

export const PlusIcon = () => (
  <Icon>
    <path d="M8 3.5v9M3.5 8h9" />
  </Icon>
);

export const GearIcon = () => (
  <Icon>
    <circle cx="8" cy="8" r="2.1" />
    <path d="M8 1.8v1.7M8 12.5v1.7M1.8 8h1.7M12.5 8h1.7M3.6 3.6l1.2 1.2M11.2 11.2l1.2 1.2M3.6 12.4l1.2-1.2M11.2 4.8l1.2-1.2" />
  </Icon>
);

export const PanelArrowIcon = (props: SVGProps<SVGSVGElement>) => (
  <Icon {...props}>
    <rect x="2" y="2.5" width="12" height="11" rx="1.6" />
    <path d="M6 2.5v11" />
    <path d="m10.6 6.2-1.8 1.8 1.8 1.8" />
  </Icon>
);

export const BellIcon = () => (
  <Icon>
    <path d="M4 11V7.2a4 4 0 0 1 8 0V11l1 1.2H3z" />
    <path d="M6.6 13.6a1.5 1.5 0 0 0 2.8 0" />
  </Icon>
);

export const RefreshIcon = () => (
  <Icon>
    <path d="M13 8a5 5 0 1 1-1.5-3.5" />
    <path d="M11.8 2.2v2.6H9.2" />
  </Icon>
);
