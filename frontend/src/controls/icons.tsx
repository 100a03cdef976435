// Small line icons in the current text colour; callers may pass size, class and other attributes.
import type { SVGProps } from 'react';

type IconProps = SVGProps<SVGSVGElement> & { size?: number };

function icon(paths: string[], name: string) {
  function Icon({ size = 16, ...rest }: IconProps) {
    return (
      <svg
        width={size}
        height={size}
        viewBox="0 0 16 16"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.4}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
        {...rest}
      >
        {paths.map((d, i) => (
          <path key={i} d={d} />
        ))}
      </svg>
    );
  }
  Icon.displayName = name;
  return Icon;
}

export const CloseIcon = icon(['M4 4l8 8', 'M12 4l-8 8'], 'CloseIcon');
export const FolderIcon = icon(['M2 4.5h4l1.5 1.5H14v6.5H2z'], 'FolderIcon');
export const NewFolderIcon = icon(['M2 4.5h4l1.5 1.5H14v6.5H2z', 'M8 7.5v3.5', 'M6.25 9.25h3.5'], 'NewFolderIcon');
export const FileIcon = icon(['M4 2h5l3 3v9H4z', 'M9 2v3h3'], 'FileIcon');
export const TerminalIcon = icon(['M2 3h12v10H2z', 'M4.5 6l2 2l-2 2', 'M8 10.5h3'], 'TerminalIcon');
export const DeleteIcon = icon(['M3 4.5h10', 'M6 4.5V3h4v1.5', 'M4.5 4.5l.7 9h5.6l.7-9'], 'DeleteIcon');
export const RenameIcon = icon(['M3 13h3l7-7l-3-3l-7 7z', 'M9 4l3 3'], 'RenameIcon');
export const UploadIcon = icon(['M8 11V3', 'M5 6l3-3l3 3', 'M3 13h10'], 'UploadIcon');
export const DownloadIcon = icon(['M8 3v8', 'M5 8l3 3l3-3', 'M3 13h10'], 'DownloadIcon');
export const CopyIcon = icon(['M5.5 5.5h7v7h-7z', 'M3.5 10.5v-7h7'], 'CopyIcon');
export const CutIcon = icon(['M5 11a1.5 1.5 0 1 1 0 3a1.5 1.5 0 0 1 0-3z', 'M11 11a1.5 1.5 0 1 1 0 3a1.5 1.5 0 0 1 0-3z', 'M6 11.5L11.5 2', 'M10 11.5L4.5 2'], 'CutIcon');
export const PasteIcon = icon(['M5 3H3.5v11h9V3H11', 'M6 2h4v2H6z'], 'PasteIcon');
export const AnchorIcon = icon(['M8 5v9', 'M8 2.5a1.25 1.25 0 1 1 0 2.5a1.25 1.25 0 0 1 0-2.5z', 'M3 9a5 5 0 0 0 10 0', 'M5.5 7.5h5'], 'AnchorIcon');
export const DockLeftIcon = icon(['M2 3h12v10H2z', 'M6 3v10', 'M3.5 5.5h1', 'M3.5 7.5h1'], 'DockLeftIcon');
export const DockRightIcon = icon(['M2 3h12v10H2z', 'M10 3v10', 'M11.5 5.5h1', 'M11.5 7.5h1'], 'DockRightIcon');
export const ChevronRightIcon = icon(['M6 3.5l4.5 4.5L6 12.5'], 'ChevronRightIcon');
