// The dialogs that open over the host dialog: the discard question, the public key, key generation
// and the key move of an edited host that goes to another folder.
import { failureText } from '../common';
import { useTranslation } from '../i18n';
import { ConfirmDialog } from './dialogParts';
import type { HostEditor, HostEditorState } from './hostEditor';
import { KeyGenerationDialog } from './KeyGenerationDialog';
import { KeyMoveDialog } from './KeyMoveDialog';
import { folderDirectory } from './paths';

export interface HostDialogSideProps {
  editor: HostEditor;
  state: HostEditorState;
  onClose: () => void;
  onSaved: () => void;
  // Gives the focus back to where it was when the discard question or the public key opened.
  refocus: () => void;
}

export function HostDialogSide({ editor, state, onClose, onSaved, refocus }: HostDialogSideProps) {
  const { t } = useTranslation();
  const k = 'sessionPanel.sshHostDialog';
  const { publicKey, keyMove } = state;
  const closePublicKey = () => {
    editor.closePublicKey();
    refocus();
  };
  return (
    <>
      <ConfirmDialog
        isOpen={state.confirmDiscard}
        title={t(`${k}.discardChangesTitle`)}
        message={t(`${k}.discardChangesMessage`)}
        confirmText={t(`${k}.discard`)}
        isDangerous
        onConfirm={() => {
          editor.cancelDiscard();
          onClose();
        }}
        onCancel={() => {
          editor.cancelDiscard();
          refocus();
        }}
      />
      <ConfirmDialog
        isOpen={publicKey !== null}
        title={t(`${k}.publicKeyTitle`)}
        message={<textarea readOnly rows={5} className="bq-session-raw" value={publicKey === null ? '' : 'text' in publicKey ? publicKey.text : failureText(publicKey.error, t)} data-testid="public-key-text" />}
        showCancel={false}
        onConfirm={closePublicKey}
        onCancel={closePublicKey}
      />
      {state.keyGen && <KeyGenerationDialog defaultDir={folderDirectory(state.folderFile)} onCancel={() => editor.setKeyGen(false)} onUseKey={(path) => editor.useGeneratedKey(path)} />}
      {keyMove && (
        <KeyMoveDialog
          files={keyMove.files}
          onConfirm={async (confirms) => {
            await editor.moveKeys(confirms);
            onSaved();
          }}
          onCancel={() => editor.cancelKeyMove()}
        />
      )}
    </>
  );
}
