// The host dialog's state and flows, outside React: the Form and Raw tabs over one block, checking the
// raw text once typing pauses, validation, saving (with the key move when an edited host changes
// folder), splitting linked aliases, and the key tools' answers. The dialog's views read one snapshot.
import { errorText, invoke } from '../bridge';
import { CellStore } from '../common';
import type { MovableKeyFile } from './commands';
import { buildBlock, editedHostLine, emptyForm, hasIdentityFile, hasRawHostLine, onlyKeyPathLinesDiffer, readBlock, validateForm, validateRaw, type FormErrors, type HostForm } from './hostBlock';
import type { KeyMoveChoice } from './KeyMoveDialog';
import { pickerStart } from './paths';
import { isHost, type HostItem, type TreeItem } from './tree';

export const RAW_CHECK_MS = 500;

export type HostDialogTarget = { mode: 'add'; folderFile: string | null } | { mode: 'edit'; host: HostItem; folderFile: string | null };

export type RawErrorKey = NonNullable<ReturnType<typeof validateRaw>>;

export interface HostEditorState {
  tab: 'form' | 'raw';
  folderFile: string | null;
  // The text the form was last read from and what was read, so a save rewrites only changed lines.
  base: string;
  baseForm: HostForm;
  form: HostForm;
  raw: string;
  rawError: RawErrorKey | null;
  errors: FormErrors;
  // The backend's reason for a failed save, split or key pick; '' when none.
  saveError: string;
  busy: boolean;
  confirmDiscard: boolean;
  keyGen: boolean;
  keyMove: { files: MovableKeyFile[]; block: string } | null;
  // The public key shown, or why it could not be read.
  publicKey: { text: string } | { error: string } | null;
}

const log = (msg: string) => void invoke('log_message', { msg }).catch(() => {});

export class HostEditor extends CellStore<HostEditorState> {
  private rawTimer: ReturnType<typeof setTimeout> | null = null;
  readonly edited: HostItem | null;
  // The edited block's Host line as it stands in its file; null when adding.
  readonly hostLine: string | null;
  // The line of that Host line in its file, as the tree last read it.
  private position: number | null;

  constructor(private readonly target: HostDialogTarget) {
    const edited = target.mode === 'edit' ? target.host : null;
    const openedRaw = edited?.rawBlock ?? '';
    const baseForm = edited ? readBlock(openedRaw) : emptyForm();
    super({
      tab: 'form',
      folderFile: target.folderFile,
      base: openedRaw,
      baseForm,
      form: baseForm,
      raw: openedRaw,
      rawError: null,
      errors: {},
      saveError: '',
      busy: false,
      confirmDiscard: false,
      keyGen: false,
      keyMove: null,
      publicKey: null,
    });
    this.edited = edited;
    this.hostLine = edited ? editedHostLine(edited.rawBlock) : null;
    this.position = edited?.order ?? null;
  }

  // The tree was read again while the dialog is open: the folder dialog over it has just added an
  // Include line to a file, which moves every Host line below it down one. The edited block, found
  // unchanged in its file once only, is saved at the line it stands on now; a block changed or gone
  // keeps the old line, so that the backend refuses the save as changed outside.
  followTree(items: readonly TreeItem[]): void {
    const edited = this.edited;
    if (!edited) return;
    const same = items.filter(isHost).filter((h) => h.name === edited.name && h.sourceFile === edited.sourceFile && h.rawBlock === edited.rawBlock);
    if (same.length === 1) this.position = same[0].order ?? this.position;
  }

  private get openedRaw(): string {
    return this.edited?.rawBlock ?? '';
  }

  dispose(): void {
    if (this.rawTimer) clearTimeout(this.rawTimer);
    this.rawTimer = null;
  }

  setFolderFile(folderFile: string | null): void {
    this.set({ folderFile });
  }

  setForm(form: HostForm): void {
    this.set({ form });
  }

  setKeyGen(keyGen: boolean): void {
    this.set({ keyGen });
  }

  // A key the generation dialog made joins the identity files, after the non-blank ones.
  useGeneratedKey(path: string): void {
    const f = this.state.form;
    this.set({ form: { ...f, identityFiles: [...f.identityFiles.filter((v) => v.trim() !== ''), path] }, keyGen: false });
  }

  private currentBlock(): string {
    const s = this.state;
    return s.tab === 'form' ? buildBlock(s.base, s.baseForm, s.form) : s.raw;
  }

  private dirty(): boolean {
    const s = this.state;
    if (!this.edited) return s.form.alias.trim() !== '' || s.form.hostname.trim() !== '' || s.raw.trim() !== '';
    return this.currentBlock() !== this.openedRaw || s.folderFile !== this.target.folderFile;
  }

  // True when the dialog may close now; otherwise the discard question is asked.
  requestClose(): boolean {
    if (!this.dirty()) return true;
    this.set({ confirmDiscard: true });
    return false;
  }

  cancelDiscard(): void {
    this.set({ confirmDiscard: false });
  }

  private readRaw(text: string): void {
    const f = readBlock(text);
    this.set({ base: text, baseForm: f, form: f });
  }

  switchTab(to: 'form' | 'raw'): void {
    const s = this.state;
    if (to === s.tab) return;
    if (to === 'raw') this.set({ raw: buildBlock(s.base, s.baseForm, s.form) });
    else if (hasRawHostLine(s.raw)) this.readRaw(s.raw);
    this.set({ errors: {}, tab: to });
  }

  // The raw text is read into the form once typing pauses, when it has a Host line.
  changeRaw(text: string): void {
    this.set({ raw: text });
    if (this.rawTimer) clearTimeout(this.rawTimer);
    this.rawTimer = setTimeout(() => {
      this.rawTimer = null;
      if (!hasRawHostLine(text)) this.set({ rawError: 'errorRawNoHost' });
      else {
        this.set({ rawError: null });
        this.readRaw(text);
      }
    }, RAW_CHECK_MS);
  }

  // `read`: the block's text as the dialog knows it on disk (what the tree gave it, unless a key move
  // of this dialog has since pointed its key lines elsewhere).
  private updateEdited(block: string, read = this.edited!.rawBlock) {
    const edited = this.edited!;
    const folderFile = this.state.folderFile;
    return invoke('update_session_host', {
      input: {
        raw_block: block,
        // An unchanged folder keeps the block in its own file, wherever that is.
        source_file: folderFile === this.target.folderFile ? (edited.sourceFile ?? null) : folderFile,
        original_host_line: this.hostLine,
        original_source_file: edited.sourceFile,
        // The line of this entry's own Host line: another block may have the same Host line.
        original_position: this.position,
        // What the dialog read: the backend refuses the save when the block reads otherwise now.
        original_raw_block: read,
      },
    });
  }

  // Validates against the aliases taken elsewhere and saves; true once the block is written. An
  // edited host that changes folder with key files to move waits for the key-move answer instead.
  async save(taken: ReadonlySet<string>): Promise<boolean> {
    if (this.state.busy) return false;
    this.set({ saveError: '' });
    const s = this.state;
    if (s.tab === 'form') {
      const found = validateForm(s.form, taken);
      this.set({ errors: found });
      if (Object.keys(found).length > 0) return false;
    } else {
      const found = validateRaw(s.raw, taken);
      if (found) {
        this.set({ rawError: found });
        return false;
      }
    }
    const block = this.currentBlock();
    const folderFile = s.folderFile;
    this.set({ busy: true });
    try {
      const edited = this.edited;
      if (!edited) {
        await invoke('add_session_host', { input: { raw_block: block, source_file: folderFile, original_host_line: null, original_source_file: null } });
      } else {
        log(`[SessionPanel] save edit: originalSourceFile=${edited.sourceFile ?? 'null'}, targetSourceFile=${folderFile ?? 'null'}, hasIdentityFile=${hasIdentityFile(block)}`);
        if (folderFile !== this.target.folderFile) {
          const files = await invoke('get_movable_key_files', { input: { raw_block: block, from_source_file: edited.sourceFile, to_source_file: folderFile } });
          log(`[SessionPanel] movable key files: ${files.length}`);
          if (files.length > 0) {
            this.set({ keyMove: { files, block } });
            return false;
          }
        }
        await this.updateEdited(block);
      }
      return true;
    } catch (e) {
      this.set({ saveError: errorText(e) });
      return false;
    } finally {
      this.set({ busy: false });
    }
  }

  // Moves the chosen key files, then writes the block with their new paths. A block that cannot be
  // written puts the keys back, so that a refused save leaves the files as they were.
  async moveKeys(confirms: KeyMoveChoice[]): Promise<void> {
    const block = await invoke('move_identity_files', { input: { raw_block: this.state.keyMove!.block, confirms } });
    try {
      await this.updateEdited(block, await this.readAfterKeyMove());
    } catch (e) {
      const back = confirms.filter((c) => c.move_it).map((c) => ({ key_path: c.dest_path, dest_path: c.key_path, move_it: true }));
      if (back.length > 0) {
        try {
          await invoke('move_identity_files', { input: { raw_block: block, confirms: back } });
        } catch (undo) {
          throw new Error(`${errorText(e)}; the key files could not be put back: ${errorText(undo)}`);
        }
      }
      throw e;
    }
    this.set({ keyMove: null });
  }

  // The key move has just pointed the key lines of every file, the edited block's own among them, at
  // the keys' new places. The block as the tree reads it now stands for what the dialog read when it
  // differs from that only in such lines; otherwise it was changed outside, and the text the dialog
  // read makes the backend refuse the save.
  private async readAfterKeyMove(): Promise<string> {
    const edited = this.edited!;
    const entries = await invoke('get_session_hosts');
    const now = entries.find((e) => e.name === edited.name && e.source_file === edited.sourceFile && e.position === this.position);
    return now && onlyKeyPathLinesDiffer(edited.rawBlock, now.raw_block) ? now.raw_block : edited.rawBlock;
  }

  cancelKeyMove(): void {
    this.set({ keyMove: null });
  }

  // Gives each alias of the edited Host line its own block; true once done.
  async split(): Promise<boolean> {
    const edited = this.edited;
    if (!edited || !this.hostLine || !edited.sourceFile) return false;
    this.set({ saveError: '' });
    try {
      await invoke('split_session_host_alias', { rawHostLine: this.hostLine, sourceFile: edited.sourceFile });
      return true;
    } catch (e) {
      this.set({ saveError: errorText(e) });
      return false;
    }
  }

  showPublicKey(path: string): void {
    invoke('get_ssh_public_key', { keyPath: path })
      .then((text) => this.set({ publicKey: { text } }))
      .catch((e: unknown) => this.set({ publicKey: { error: errorText(e) } }));
  }

  closePublicKey(): void {
    this.set({ publicKey: null });
  }

  pickKey(row: number): void {
    invoke('pick_ssh_key_file', { input: { initial_dir: pickerStart(this.state.form.identityFiles[row] ?? '') } })
      .then((path) => {
        if (path === null) return;
        const f = this.state.form;
        this.set({ form: { ...f, identityFiles: f.identityFiles.map((v, i) => (i === row ? path : v)) } });
      })
      .catch((e: unknown) => {
        console.error('Failed to select key file:', errorText(e));
        this.set({ saveError: errorText(e) });
      });
  }
}
