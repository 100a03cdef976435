// The Form tab of the host dialog: one control per field the form knows, the identity-file rows with
// their key tools, the forward lists and the ProxyJump field with its suggestions.
import { useId, useState } from 'react';
import { useTranslation } from '../i18n';
import { ErrorText as FieldError } from './dialogBits';
import type { FormErrors, HostForm } from './hostBlock';
import { applyJump, jumpSuggestions } from './proxyJump';
import type { JumpCandidate } from './tree';

type ListKey = 'identityFiles' | 'localForwards' | 'remoteForwards' | 'dynamicForwards';

export interface HostFormFieldsProps {
  form: HostForm;
  errors: FormErrors;
  onChange: (f: HostForm) => void;
  aliasLocked: string | null; // the tooltip when the alias cannot be renamed
  candidates: readonly JumpCandidate[];
  editedAlias: string | null;
  selectedFile: string | null;
  onShowPublicKey: (path: string) => void;
  onPickKey: (row: number) => void;
  onGenerateKey: () => void;
}

const YES_NO = ['', 'yes', 'no'];
const STRICT = ['', 'yes', 'no', 'accept-new', 'ask', 'off'];

export function HostFormFields(p: HostFormFieldsProps) {
  const { t } = useTranslation();
  const k = 'sessionPanel.sshHostDialog';
  const ids = useId();
  const { form } = p;
  const set = (patch: Partial<HostForm>) => p.onChange({ ...form, ...patch });
  const setList = (key: ListKey, list: string[]) => set({ [key]: list } as Partial<HostForm>);
  const text = (key: 'displayName' | 'hostname' | 'user' | 'port' | 'serverAliveInterval' | 'serverAliveCountMax', label: string, extra: { error?: string; autoFocus?: boolean } = {}) => (
    <div className="bq-session-field">
      <label className="bq-session-field">
        <span>{label}</span>
        <input
          value={form[key]}
          autoFocus={extra.autoFocus}
          spellCheck={false}
          aria-invalid={extra.error ? true : undefined}
          aria-describedby={extra.error ? `${ids}-${key}` : undefined}
          onChange={(e) => set({ [key]: e.target.value } as Partial<HostForm>)}
        />
      </label>
      <FieldError id={`${ids}-${key}`} text={extra.error} />
    </div>
  );
  const choice = (key: 'forwardAgent' | 'compression' | 'strictHostKeyChecking', label: string, values: string[]) => (
    <label className="bq-session-field">
      <span>{label}</span>
      <select value={form[key]} onChange={(e) => set({ [key]: e.target.value } as Partial<HostForm>)}>
        {/* A value the list does not know (written by hand) stays selectable. */}
        {[...values, ...(values.includes(form[key]) ? [] : [form[key]])].map((v) => (
          <option key={v} value={v}>
            {v === '' ? '—' : v}
          </option>
        ))}
      </select>
    </label>
  );
  const list = (key: ListKey, label: string, rowTools?: (row: number) => React.ReactNode) => (
    <fieldset className="bq-session-list" data-field={key}>
      <legend>{label}</legend>
      {form[key].map((v, i) => (
        <div key={i} className="bq-session-list-row">
          <input
            value={v}
            spellCheck={false}
            aria-label={`${label} ${i + 1}`}
            onChange={(e) => setList(key, form[key].map((x, n) => (n === i ? e.target.value : x)))}
          />
          {rowTools?.(i)}
          <button type="button" className="bq-icon-button" aria-label={`${t('common.delete')} ${label} ${i + 1}`} onClick={() => setList(key, form[key].filter((_, n) => n !== i))}>
            ✕
          </button>
        </div>
      ))}
      <button type="button" className="bq-link-button" onClick={() => setList(key, [...form[key], ''])}>
        + {key === 'identityFiles' ? t(`${k}.addIdentityFile`) : `${t('common.add')} ${label}`}
      </button>
    </fieldset>
  );

  return (
    <div className="bq-session-fields">
      {text('displayName', t(`${k}.labelDisplayName`))}
      <div className="bq-session-field">
        <label className="bq-session-field">
          <span>{t(`${k}.labelName`)}</span>
          <input
            value={form.alias}
            autoFocus={!p.aliasLocked}
            readOnly={!!p.aliasLocked}
            title={p.aliasLocked ?? undefined}
            spellCheck={false}
            aria-invalid={p.errors.alias ? true : undefined}
            aria-describedby={p.errors.alias ? `${ids}-alias` : undefined}
            onChange={(e) => set({ alias: e.target.value })}
          />
        </label>
        <FieldError id={`${ids}-alias`} text={p.errors.alias && t(`${k}.${p.errors.alias}`)} />
      </div>
      {text('hostname', t(`${k}.labelHostname`), { error: p.errors.hostname && t(`${k}.${p.errors.hostname}`), autoFocus: !!p.aliasLocked })}
      {text('user', t(`${k}.labelUser`))}
      {text('port', t(`${k}.labelPort`), { error: p.errors.port && t(`${k}.${p.errors.port}`) })}
      {list('identityFiles', t(`${k}.labelIdentityFile`), (i) => (
        <>
          <button type="button" className="bq-link-button" disabled={!form.identityFiles[i].trim()} onClick={() => p.onShowPublicKey(form.identityFiles[i].trim())}>
            {t(`${k}.buttonShowPublicKey`)}
          </button>
          <button type="button" className="bq-link-button" onClick={() => p.onPickKey(i)}>
            {t(`${k}.buttonSelectKeyFile`)}
          </button>
        </>
      ))}
      <button type="button" className="bq-link-button" onClick={p.onGenerateKey}>
        {t(`${k}.buttonGenerateKey`)}
      </button>
      <ProxyJumpField value={form.proxyJump} onChange={(v) => set({ proxyJump: v })} label={t(`${k}.labelProxyJump`)} candidates={p.candidates} editedAlias={p.editedAlias} selectedFile={p.selectedFile} />
      {choice('forwardAgent', t(`${k}.labelForwardAgent`), YES_NO)}
      {list('localForwards', t(`${k}.labelLocalForward`))}
      {list('remoteForwards', t(`${k}.labelRemoteForward`))}
      {list('dynamicForwards', t(`${k}.labelDynamicForward`))}
      {text('serverAliveInterval', t(`${k}.labelServerAliveInterval`))}
      {text('serverAliveCountMax', t(`${k}.labelServerAliveCountMax`))}
      {choice('compression', t(`${k}.labelCompression`), YES_NO)}
      {choice('strictHostKeyChecking', t(`${k}.labelStrictHostKeyChecking`), STRICT)}
    </div>
  );
}

// A combo box: the suggestions show while the field has the focus; arrows pick, Enter takes one.
function ProxyJumpField(p: { value: string; onChange: (v: string) => void; label: string; candidates: readonly JumpCandidate[]; editedAlias: string | null; selectedFile: string | null }) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const listId = useId();
  const list = open ? jumpSuggestions(p.value, p.candidates, p.editedAlias, p.selectedFile) : [];
  const take = (alias: string) => {
    p.onChange(applyJump(p.value, alias));
    setActive(-1);
  };
  return (
    <label className="bq-session-field bq-proxy-jump">
      <span>{p.label}</span>
      <input
        value={p.value}
        spellCheck={false}
        role="combobox"
        aria-expanded={list.length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={active >= 0 && active < list.length ? `${listId}-${active}` : undefined}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onChange={(e) => {
          p.onChange(e.target.value);
          setActive(-1);
          setOpen(true);
        }}
        onKeyDown={(e) => {
          if (list.length === 0) return;
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            setOpen(false);
            setActive(-1);
          } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            const step = e.key === 'ArrowDown' ? 1 : -1;
            setActive((a) => (a + step + list.length) % list.length);
          } else if (e.key === 'Enter' && active >= 0 && active < list.length) {
            e.preventDefault();
            e.stopPropagation();
            take(list[active].name);
          }
        }}
      />
      {list.length > 0 && (
        <ul role="listbox" id={listId} className="bq-proxy-jump-list">
          {list.map((c, i) => (
            <li
              key={`${c.name}\n${c.sourceFile}`}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === active}
              className={i === active ? 'active' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                take(c.name);
              }}
            >
              {c.name}
            </li>
          ))}
        </ul>
      )}
    </label>
  );
}
