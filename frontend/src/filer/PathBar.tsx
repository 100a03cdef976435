// "↑", the path field and "→", "⟳". Typing changes only the field; Enter, "→" and "⟳" load its text.
import type { FilerPaneModel } from './paneModel';

export function PathBar({ model, draft }: { model: FilerPaneModel; draft: string }) {
  return (
    <div className="bq-filer-pathbar">
      <button type="button" className="bq-filer-pathbutton" data-testid="filer-up" onClick={() => void model.goParent()}>
        ↑
      </button>
      <input
        className="bq-filer-path"
        data-testid="filer-path"
        spellCheck={false}
        value={draft}
        onChange={(e) => model.setPathDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) void model.submitPath();
        }}
      />
      <button type="button" className="bq-filer-pathbutton" data-testid="filer-go" onClick={() => void model.submitPath()}>
        →
      </button>
      <button type="button" className="bq-filer-pathbutton" data-testid="filer-reload" onClick={() => void model.submitPath()}>
        ⟳
      </button>
    </div>
  );
}
