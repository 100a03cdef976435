// The header and the rows of a file pane. Only the rows in view are drawn, so a directory of many
// thousand entries opens and scrolls without building them all; selection and sorting work on the
// model's data.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronRightIcon, FileIcon, FolderIcon } from '../controls';
import { formatSize, sizeTooltip, textOrDash, visibleName } from './format';
import type { FilerPaneModel, FilerPaneState } from './paneModel';
import type { VisibleRow } from './tree';
import type { FilerTreeNode } from './types';

export const ROW_HEIGHT = 22;
const HEADER_HEIGHT = 24;
const OVERSCAN = 10;
const RESIZE_GRIP = 8;
const KEEP_IN_VIEW_MARGIN = 32;

const COLUMN_KEYS = ['columnName', 'columnSize', 'columnOwner', 'columnGroup', 'columnAttributes', 'columnCreated', 'columnModified'];

export interface FilerListProps {
  model: FilerPaneModel;
  s: FilerPaneState;
  cutPaths: ReadonlySet<string>;
  onOpen: (node: FilerTreeNode) => void;
  onContextMenu: (at: { x: number; y: number }, row: FilerTreeNode | null) => void;
  onKeyDown: (e: KeyboardEvent<HTMLDivElement>) => void;
}

function Header({ model, s }: { model: FilerPaneModel; s: FilerPaneState }) {
  const { t } = useTranslation();
  const resized = useRef(false);
  const down = (i: number) => (e: PointerEvent<HTMLDivElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    if (e.button !== 0 || rect.right - e.clientX > RESIZE_GRIP) return;
    e.preventDefault();
    resized.current = true;
    const startX = e.clientX;
    const startWidth = s.widths[i];
    const move = (ev: globalThis.PointerEvent) => model.resizeColumn(i, startWidth + ev.clientX - startX);
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      void model.saveColumnWidths();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  return (
    <div className="bq-filer-header" style={{ height: HEADER_HEIGHT }} data-testid="filer-header">
      {COLUMN_KEYS.map((key, i) => (
        <div
          key={key}
          className="bq-filer-cell bq-filer-head-cell"
          style={{ width: s.widths[i] }}
          data-column={i}
          onPointerDown={down(i)}
          onClick={() => {
            if (resized.current) resized.current = false;
            else model.sortBy(i);
          }}
        >
          {t(`filerPane.${key}`)}
          {s.sortColumn === i ? ` ${s.ascending ? '▲' : '▼'}` : ''}
        </div>
      ))}
    </div>
  );
}

function Row({ row, s, top, cut, model, props }: { row: VisibleRow; s: FilerPaneState; top: number; cut: boolean; model: FilerPaneModel; props: FilerListProps }) {
  const { t } = useTranslation();
  const { node, depth } = row;
  const e = node.entry;
  const selected = s.selected.includes(node);
  const w = s.widths;
  return (
    <div
      className={`bq-filer-row${selected ? ' selected' : ''}${cut ? ' cut' : ''}`}
      style={{ top, height: ROW_HEIGHT }}
      data-testid="filer-row"
      data-path={row.path}
      aria-selected={selected}
      onClick={(ev: MouseEvent) => {
        ev.stopPropagation();
        model.click(node, { shift: ev.shiftKey, ctrl: ev.ctrlKey || ev.metaKey });
      }}
      onDoubleClick={(ev) => {
        ev.stopPropagation();
        props.onOpen(node);
      }}
      onContextMenu={(ev) => {
        ev.preventDefault();
        ev.stopPropagation();
        model.contextClick(node);
        props.onContextMenu({ x: ev.clientX, y: ev.clientY }, node);
      }}
    >
      <div className="bq-filer-cell bq-filer-name" style={{ width: w[0], paddingLeft: 12 + 16 * depth }}>
        {e.is_dir ? (
          <span
            className={`bq-filer-chevron${node.expanded ? ' expanded' : ''}`}
            data-testid="filer-chevron"
            onClick={(ev) => {
              ev.stopPropagation();
              void model.toggleExpand(node);
            }}
            onDoubleClick={(ev) => ev.stopPropagation()}
          >
            <ChevronRightIcon />
          </span>
        ) : (
          <span className="bq-filer-chevron-space" />
        )}
        <span className="bq-filer-icon">{e.is_dir ? <FolderIcon /> : <FileIcon />}</span>
        <span className="bq-filer-name-text" data-testid="filer-name">
          {visibleName(e.name)}
        </span>
        {e.is_symlink && (
          <span className="bq-filer-link" title={t('filerPane.symbolicLink')}>
            {' → '}
          </span>
        )}
        {node.error && (
          <span className="bq-filer-row-error" data-testid="filer-row-error" title={node.error}>
            {node.error}
          </span>
        )}
      </div>
      <div className="bq-filer-cell bq-filer-size" style={{ width: w[1] }} title={sizeTooltip(e.size)}>
        {formatSize(e.size)}
      </div>
      <div className="bq-filer-cell" style={{ width: w[2] }}>{textOrDash(e.owner)}</div>
      <div className="bq-filer-cell" style={{ width: w[3] }}>{textOrDash(e.group)}</div>
      <div className="bq-filer-cell" style={{ width: w[4] }}>{textOrDash(e.attributes)}</div>
      <div className="bq-filer-cell" style={{ width: w[5] }}>{e.created}</div>
      <div className="bq-filer-cell" style={{ width: w[6] }}>{e.modified}</div>
    </div>
  );
}

export function FilerList(props: FilerListProps) {
  const { model, s } = props;
  const { t } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [s.loading, s.listError === null]);

  // The first selected row stays in view, with a margin at the top.
  const first = s.selected[0];
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || !first) return;
    const i = s.rows.findIndex((r) => r.node === first);
    if (i < 0) return;
    const rowTop = i * ROW_HEIGHT;
    const viewHeight = el.clientHeight - HEADER_HEIGHT;
    if (rowTop < el.scrollTop + KEEP_IN_VIEW_MARGIN) el.scrollTop = Math.max(0, rowTop - KEEP_IN_VIEW_MARGIN);
    else if (rowTop + ROW_HEIGHT > el.scrollTop + viewHeight) el.scrollTop = rowTop + ROW_HEIGHT - viewHeight;
  }, [first, s.selected]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (s.focusRequests > 0) scroller.current?.focus({ preventScroll: true });
  }, [s.focusRequests]);

  if (s.loading) return <div className="bq-filer-message">{t('filerPane.loading')}</div>;
  const listError = s.listError && (
    <div className="bq-filer-message error" data-testid="filer-list-error">
      {`Error: ${'text' in s.listError ? s.listError.text : t('filerPane.sshConnectionRequired')}`}
    </div>
  );
  // A folder listed in part (entries it could not read) shows its reason above what it could list.
  if (listError && s.rows.length === 0) return listError;

  const totalWidth = s.widths.reduce((a, b) => a + b, 0);
  const from = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const to = Math.min(s.rows.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const list = (
    <div
      ref={scroller}
      className="bq-filer-list"
      tabIndex={0}
      data-testid="filer-list"
      onScroll={(e) => {
        const el = e.currentTarget;
        setView({ top: el.scrollTop, height: el.clientHeight });
      }}
      onKeyDown={props.onKeyDown}
      onClick={() => model.clearSelection()}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onContextMenu({ x: e.clientX, y: e.clientY }, null);
      }}
    >
      <div className="bq-filer-table" style={{ width: totalWidth }}>
        <Header model={model} s={s} />
        <div className="bq-filer-rows" style={{ height: s.rows.length * ROW_HEIGHT }}>
          {s.rows.slice(from, to).map((row, k) => (
            <Row key={row.path} row={row} s={s} top={(from + k) * ROW_HEIGHT} cut={props.cutPaths.has(row.path)} model={model} props={props} />
          ))}
        </div>
      </div>
    </div>
  );
  if (!listError) return list;
  return (
    <div className="bq-filer-partial">
      {listError}
      {list}
    </div>
  );
}
