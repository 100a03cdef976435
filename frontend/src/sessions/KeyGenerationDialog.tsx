// A new key pair for the host dialog. The pass phrase lives only in the two password fields and is
// cleared once the key is made; it is sent to the backend once and never logged.
import { useRef, useState, type ReactNode } from 'react';
import { invoke } from '../bridge';
import { useTranslation } from '../i18n';
import { ConfirmDialog, DialogFrame, usePageKeysIn } from './dialogParts';
import { ErrorText, useCommandRun } from './dialogBits';
import { rememberFocus, useReturnFocus } from './dialogFocus';
import { keyName, keyPath } from './paths';

type KeyType = 'ed25519' | 'rsa' | 'ecdsa';
const TYPES: Record<KeyType, { label: string; name: string; bits: number[]; default: number | null }> = {
  ed25519: { label: 'Ed25519', name: 'id_ed25519', bits: [], default: null },
  rsa: { label: 'RSA', name: 'id_rsa', bits: [2048, 3072, 4096], default: 4096 },
  ecdsa: { label: 'ECDSA', name: 'id_ecdsa', bits: [256, 384, 521], default: 256 },
};
const GENERATED_COMMENT = 'brisquel-generated';

export function KeyGenerationDialog({ defaultDir, onUseKey, onCancel }: { defaultDir: string; onUseKey: (path: string) => void; onCancel: () => void }) {
  const { t } = useTranslation();
  useReturnFocus();
  const [type, setType] = useState<KeyType>('ed25519');
  const [bits, setBits] = useState<number | null>(null);
  const [name, setName] = useState('id_ed25519');
  const [comment, setComment] = useState('');
  const [passphrase, setPassphrase] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [existing, setExisting] = useState<string[] | null>(null);
  const [publicKey, setPublicKey] = useState<string | null>(null);
  const { busy, error, run } = useCommandRun();
  const refocus = useRef<() => void>(() => {});

  const path = keyPath(defaultDir, name);
  const mismatch = confirmation !== '' && confirmation !== passphrase;
  const canGenerate = keyName(name) !== '' && !mismatch && !busy;

  const chooseType = (k: KeyType) => {
    setType(k);
    setName(TYPES[k].name);
    setBits(TYPES[k].default);
  };

  const makeKey = async (overwrite: boolean) => {
    const text = await invoke('generate_ssh_key', {
        input: { key_path: path, key_type: type, key_bits: type === 'ed25519' ? null : bits, comment: comment.trim() === '' ? GENERATED_COMMENT : comment, passphrase, overwrite },
      });
    setPassphrase('');
    setConfirmation('');
    setPublicKey(text);
  };
  const generate = (overwrite: boolean) => {
    setExisting(null);
    return run(() => makeKey(overwrite));
  };
  const start = () =>
    canGenerate &&
    run(async () => {
      const found = await invoke('check_existing_ssh_key_files', { keyPath: path });
      if (found.length > 0) {
        refocus.current = rememberFocus();
        setExisting(found);
      } else await makeKey(false);
    });

  usePageKeysIn(existing === null, (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    onCancel();
  });

  const field = (label: string, control: ReactNode) => (
    <label className="bq-session-field">
      <span>{label}</span>
      {control}
    </label>
  );
  const k = 'sessionPanel.sshKeyGenDialog';
  return (
    <>
      <DialogFrame
        title={t(`${k}.titleGenerate`)}
        className="bq-session-dialog"
        buttons={
          <>
            <button type="button" className="bordered" onClick={onCancel}>
              {t('sessionPanel.cancel')}
            </button>
            {publicKey === null ? (
              <button type="button" className="bordered btnDefault" disabled={!canGenerate} onClick={() => void start()}>
                {t(`${k}.buttonGenerate`)}
              </button>
            ) : (
              <button type="button" className="bordered btnDefault" onClick={() => onUseKey(path)}>
                {t(`${k}.buttonUseKey`)}
              </button>
            )}
          </>
        }
      >
        <div className="bq-session-fields">
          {field(
            t(`${k}.labelKeyType`),
            <select autoFocus value={type} disabled={publicKey !== null} onChange={(e) => chooseType(e.target.value as KeyType)}>
              {(Object.keys(TYPES) as KeyType[]).map((id) => (
                <option key={id} value={id}>
                  {TYPES[id].label}
                </option>
              ))}
            </select>,
          )}
          {field(
            t(`${k}.labelKeyBits`),
            type === 'ed25519' ? (
              <span className="bq-session-note">{t(`${k}.keyBitsFixed`)}</span>
            ) : (
              <select value={bits ?? ''} disabled={publicKey !== null} onChange={(e) => setBits(Number(e.target.value))}>
                {TYPES[type].bits.map((b) => (
                  <option key={b} value={b}>
                    {b}
                  </option>
                ))}
              </select>
            ),
          )}
          {field(t(`${k}.labelKeyName`), <input value={name} disabled={publicKey !== null} spellCheck={false} onChange={(e) => setName(e.target.value)} />)}
          <div className="bq-session-field">
            <span>{t(`${k}.labelKeyPath`)}</span>
            <code data-testid="keygen-path">{path}</code>
          </div>
          {field(t(`${k}.labelComment`), <input value={comment} placeholder={GENERATED_COMMENT} disabled={publicKey !== null} onChange={(e) => setComment(e.target.value)} />)}
          {field(t(`${k}.labelPassphrase`), <input type="password" autoComplete="new-password" value={passphrase} disabled={publicKey !== null} onChange={(e) => setPassphrase(e.target.value)} />)}
          {field(t(`${k}.labelPassphraseConfirm`), <input type="password" autoComplete="new-password" value={confirmation} disabled={publicKey !== null} onChange={(e) => setConfirmation(e.target.value)} />)}
          <ErrorText text={mismatch ? t(`${k}.errorPassphraseMismatch`) : null} />
          {publicKey !== null && (
            <>
              <div className="bq-session-note">{t(`${k}.successMessage`)}</div>
              {field(t(`${k}.labelPublicKey`), <textarea readOnly rows={4} value={publicKey} data-testid="keygen-public-key" />)}
            </>
          )}
        </div>
        <ErrorText text={error} />
      </DialogFrame>
      <ConfirmDialog
        isOpen={existing !== null}
        title={t(`${k}.overwriteTitle`)}
        isDangerous
        confirmText={t(`${k}.overwriteConfirm`)}
        message={
          <>
            <p>{t(`${k}.overwriteMessage`)}</p>
            <ul>
              {(existing ?? []).map((p) => (
                <li key={p}>
                  <b>{p}</b>
                </li>
              ))}
            </ul>
          </>
        }
        onConfirm={() => generate(true)}
        onCancel={() => {
          setExisting(null);
          refocus.current();
        }}
      />
    </>
  );
}
