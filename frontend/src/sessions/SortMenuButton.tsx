// The sort button of the panel's header and its menu: no sorting, or a key in either direction.
import { useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { ContextMenu, type ContextMenuItem } from './dialogParts';
import type { SortChoice, SortKey } from './view';

const KEYS: SortKey[] = ['displayName', 'alias', 'host'];

export function SortMenuButton({ sort, disabled, onChange }: { sort: SortChoice; disabled: boolean; onChange: (s: SortChoice) => void }) {
  const { t } = useTranslation();
  const button = useRef<HTMLButtonElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const mark = (on: boolean) => (on ? '✓' : '');
  const items: ContextMenuItem[] = [
    { type: 'action', id: 'none', label: t('sessionPanel.sort.none'), icon: mark(sort === null), onClick: () => onChange(null) },
    { type: 'separator', id: 'sep' },
    ...KEYS.flatMap((key) =>
      (['asc', 'desc'] as const).map(
        (dir): ContextMenuItem => ({
          type: 'action',
          id: `${key}-${dir}`,
          label: `${t(`sessionPanel.sort.${key}`)} (${t(`sessionPanel.sort.${dir}`)})`,
          icon: mark(sort?.key === key && sort.dir === dir),
          onClick: () => onChange({ key, dir }),
        }),
      ),
    ),
  ];
  const close = () => {
    setAt(null);
    button.current?.focus();
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`bq-icon-button${sort ? ' active' : ''}`}
        title={t('sessionPanel.sort.button')}
        aria-label={t('sessionPanel.sort.button')}
        aria-haspopup="menu"
        disabled={disabled}
        onClick={() => {
          const r = button.current?.getBoundingClientRect();
          setAt({ x: r?.left ?? 0, y: r?.bottom ?? 0 });
        }}
      >
        ⇵
      </button>
      {at && (
        <ContextMenu
          items={items.map((i) => (i.type === 'action' ? { ...i, onClick: () => (i.onClick(), close()) } : i))}
          position={at}
          onClose={close}
          opener={button.current}
        />
      )}
    </>
  );
}
