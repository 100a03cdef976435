import { useState } from 'react';
import { ContextMenu, type ContextMenuItem } from '../controls/ContextMenu';
import { ConfirmDialog } from '../controls/ConfirmDialog';
import { InputDialog } from '../controls/InputDialog';
import { OverwriteDialog } from '../controls/OverwriteDialog';
import { DockPanel } from '../controls/DockPanel';
import { FormRow, SelectBox, ToggleSwitch } from '../controls/formControls';
import { ChevronRightIcon, CopyIcon, DeleteIcon, FolderIcon, RenameIcon } from '../controls/icons';
import { defaultSettings, themeVariables } from '../settings';
import { useTranslation } from 'react-i18next';
import './shell.css';

// Every common control on one page (index.html?view=controls). Right-click anywhere opens a menu
// of ten actions, two separators and a submenu.
export function Gallery() {
  const { t } = useTranslation();
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [last, setLast] = useState('');
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [carefulOpen, setCarefulOpen] = useState(false);
  const [inputOpen, setInputOpen] = useState(false);
  const [overwriteOpen, setOverwriteOpen] = useState(false);
  const [toggle, setToggle] = useState(false);
  const [side, setSide] = useState<'left' | 'right'>('right');
  const [pinned, setPinned] = useState(true);
  const actions = Array.from({ length: 9 }, (_, i): ContextMenuItem => ({
    type: 'action',
    id: `action-${i + 1}`,
    label: `Action ${i + 1}`,
    icon: i % 3 === 0 ? <CopyIcon /> : i % 3 === 1 ? <RenameIcon /> : <FolderIcon />,
    shortcut: i === 0 ? 'Ctrl+C' : undefined,
    disabled: i === 4,
    onClick: () => setLast(`action-${i + 1}`),
  }));
  const items: ContextMenuItem[] = [
    ...actions.slice(0, 4),
    { type: 'separator' },
    ...actions.slice(4),
    { type: 'separator' },
    {
      type: 'submenu',
      id: 'more',
      label: 'More',
      items: [
        { type: 'action', id: 'sub-1', label: 'Sub action', onClick: () => setLast('sub-1') },
        { type: 'action', id: 'sub-2', label: 'Delete', icon: <DeleteIcon />, isDanger: true, onClick: () => setLast('sub-2') },
      ],
    },
  ];
  return (
    <div className="bq-app" style={themeVariables(defaultSettings()) as React.CSSProperties} onContextMenu={(e) => {
      e.preventDefault();
      setMenuAt({ x: e.clientX, y: e.clientY });
    }}>
      <main className="bq-main" style={{ padding: 16, gap: 8 }}>
        <div data-testid="last-action">{last}</div>
        <FormRow label="Switch">
          <ToggleSwitch checked={toggle} onChange={setToggle} aria-label="Switch" />
        </FormRow>
        <FormRow label="Select">
          <SelectBox options={[{ value: 'a', label: 'A' }, { value: 'b', label: 'B', disabled: true }]} defaultValue="a" />
        </FormRow>
        <div style={{ display: 'flex', gap: 8 }}>
          <button className="bordered" onClick={() => setConfirmOpen(true)}>Confirm</button>
          <button className="bordered" onClick={() => setCarefulOpen(true)}>Cancel first</button>
          <button className="bordered" onClick={() => setInputOpen(true)}>Input</button>
          <button className="bordered" onClick={() => setOverwriteOpen(true)}>Overwrite</button>
        </div>
      </main>
      <DockPanel
        title="Panel"
        side={side}
        pinned={pinned}
        initialWidth={260}
        widthStorageKey="brisquel:gallery-panel-width"
        sideTitle={t(side === 'left' ? 'dockPanel.moveRight' : 'dockPanel.moveLeft')}
        pinTitle="Pin"
        closeTitle="Close"
        onSideToggle={() => setSide(side === 'left' ? 'right' : 'left')}
        onPinToggle={() => setPinned(!pinned)}
        onClose={() => {}}
      >
        <div style={{ padding: 8 }}>Body</div>
      </DockPanel>
      <ContextMenu items={items} position={menuAt} onClose={() => setMenuAt(null)} submenuIcon={<ChevronRightIcon />} />
      <ConfirmDialog isOpen={confirmOpen} title="Confirm" message="Proceed?" onConfirm={() => { setLast('confirmed'); setConfirmOpen(false); }} onCancel={() => setConfirmOpen(false)} />
      <ConfirmDialog isOpen={carefulOpen} title="Careful" message="Trust it?" confirmText="Trust" defaultButton="cancel" onConfirm={() => { setLast('trusted'); setCarefulOpen(false); }} onCancel={() => { setLast('careful-cancelled'); setCarefulOpen(false); }} />
      <InputDialog isOpen={inputOpen} title="Name" label="New name" onConfirm={(v) => { setLast(`input:${v}`); setInputOpen(false); }} onCancel={() => setInputOpen(false)} />
      <OverwriteDialog isOpen={overwriteOpen} fileName="notes.txt" onOverwrite={() => { setLast('overwritten'); setOverwriteOpen(false); }} onCancel={() => setOverwriteOpen(false)} />
    </div>
  );
}
