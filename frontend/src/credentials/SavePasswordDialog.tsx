// Offers to save the password just typed at a prompt. Its texts are fixed, in every language.
import { useSyncExternalStore } from 'react';
import { ConfirmDialog } from '../controls';
import { passwordCapture } from './instance';

export function SavePasswordDialog() {
  const offer = useSyncExternalStore(passwordCapture.subscribe, () => passwordCapture.saveOffer);
  return (
    <ConfirmDialog
      isOpen={offer !== null}
      title="パスワードを保存"
      message={offer ? `${offer.host} / ${offer.user} / ポート ${offer.port} のパスワードを保存しますか？` : ''}
      confirmText="保存"
      cancelText="キャンセル"
      onConfirm={() => passwordCapture.confirmSave()}
      onCancel={() => passwordCapture.cancelSave()}
    />
  );
}
