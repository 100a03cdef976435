// Line icons of the workspace's own buttons, drawn like the common controls' icons.
import type { SVGProps } from 'react';

const PATHS = {
  sessionPanel: ['M2 3h12v10H2z', 'M6 3v10', 'M8 6h4', 'M8 8.5h4', 'M8 11h2'],
  aiPanel: ['M8 2l1.4 3.6L13 7l-3.6 1.4L8 12l-1.4-3.6L3 7l3.6-1.4z', 'M12.5 11.5l.5 1.5l1.5.5l-1.5.5l-.5 1.5l-.5-1.5l-1.5-.5l1.5-.5z'],
  filePreview: ['M4 2h5l3 3v9H4z', 'M9 2v3h3', 'M6 9.5a1.75 1.75 0 1 0 3.5 0a1.75 1.75 0 1 0-3.5 0', 'M9.2 10.8l1.3 1.3'],
  layoutTab: ['M2 6.5h12v6.5H2z', 'M2 6.5V3.5h4v3', 'M6 3.5h4v3'],
  layoutGrid: ['M2 3h12v10H2z', 'M8 3v10', 'M2 8h12'],
  layoutGridColumn: ['M2 3h12v10H2z', 'M6 3v10', 'M10 3v10'],
  sshAgent: ['M5.5 6a2.5 2.5 0 1 0 0 .01', 'M8 6.5h6', 'M12 6.5v2.5', 'M10 6.5v1.5'],
  settings: ['M8 5.5a2.5 2.5 0 1 1 0 5a2.5 2.5 0 0 1 0-5z', 'M8 1.5v2', 'M8 12.5v2', 'M1.5 8h2', 'M12.5 8h2', 'M3.4 3.4l1.4 1.4', 'M11.2 11.2l1.4 1.4', 'M3.4 12.6l1.4-1.4', 'M11.2 4.8l1.4-1.4'],
  broadcast: ['M8 8h.01', 'M5.5 5.5a3.5 3.5 0 0 0 0 5', 'M10.5 5.5a3.5 3.5 0 0 1 0 5', 'M3.5 3.5a6.4 6.4 0 0 0 0 9', 'M12.5 3.5a6.4 6.4 0 0 1 0 9'],
  search: ['M7 3a4 4 0 1 1 0 8a4 4 0 0 1 0-8z', 'M10 10l3.5 3.5'],
  folder: ['M2 4.5h4l1.5 1.5H14v6.5H2z'],
  terminal: ['M2 3h12v10H2z', 'M4.5 6l2 2l-2 2', 'M8 10.5h3'],
  more: ['M3.5 8h.01', 'M8 8h.01', 'M12.5 8h.01'],
  close: ['M4 4l8 8', 'M12 4l-8 8'],
  up: ['M4 10l4-4l4 4'],
  down: ['M4 6l4 4l4-4'],
  caseSensitive: ['M2 12l2.5-8l2.5 8', 'M3 9.5h3', 'M10.5 8.5a2 2 0 1 1 0 3.5a2 2 0 0 1 0-3.5z', 'M12.5 8v4'],
  regex: ['M11 2.5v5', 'M8.8 3.8l4.4 2.4', 'M8.8 6.2l4.4-2.4', 'M3.5 11.5h2v2h-2z'],
} as const;

export type WorkspaceIconName = keyof typeof PATHS;

// Stroke, fill and line caps come from the .bq-ws-icon rule of workspace.css.
export function WorkspaceIcon({ name, size = 16, ...rest }: { name: WorkspaceIconName; size?: number } & SVGProps<SVGSVGElement>) {
  return (
    <svg className="bq-ws-icon" width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" focusable="false" {...rest}>
      {PATHS[name].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
