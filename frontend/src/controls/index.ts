// The common controls every screen is built from. No application data, no backend calls.

export { ContextMenu } from './ContextMenu';
export type { ContextMenuAction, ContextMenuItem, ContextMenuProps, ContextMenuSeparator, ContextMenuSubmenu } from './ContextMenu';
export { ConfirmDialog } from './ConfirmDialog';
export type { ConfirmDialogProps } from './ConfirmDialog';
export { InputDialog } from './InputDialog';
export type { InputDialogProps } from './InputDialog';
export { OverwriteDialog } from './OverwriteDialog';
export type { OverwriteDialogProps } from './OverwriteDialog';
export { DialogFrame } from './DialogFrame';
export { DockPanel } from './DockPanel';
export { InPopupLayer, PopupLayer } from './popupLayer';
export { lazyPart } from './lazyPart';
export type { DockPanelProps } from './DockPanel';
export { useDockPanelWidth } from './useDockPanelWidth';
export { usePageKeys, useTabTrap } from './pageKeys';
export { useFocusHomeOnClose } from './focusHome';
export { SelectBox, ToggleSwitch, FormRow } from './formControls';
export type { SelectOption, SelectBoxProps, ToggleSwitchProps, FormRowProps } from './formControls';
export * from './icons';
