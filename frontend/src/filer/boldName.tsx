// A translated line with one value shown in bold between <1> and </1>. The value is put in as a text
// node after the template is split, so a name that looks like markup shows its own characters.
import { Fragment } from 'react';

const MARK = '\u0001';

export function BoldName({ template, value }: { template: (mark: string) => string; value: string }) {
  const text = template(MARK);
  const parts = text.split(/<1>|<\/1>/);
  const fill = (s: string) => s.split(MARK).join(value);
  return (
    <span className="bq-filer-dialog-message">
      {parts.map((p, i) => (i % 2 === 1 ? <b key={i}>{fill(p)}</b> : <Fragment key={i}>{fill(p)}</Fragment>))}
    </span>
  );
}
