import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke, type AppInfo } from '../../bridge';
import { buildLicenseText, type FrontendPackage, type NativePackage } from './logic';

// Where the page serves the two licence lists that the build generates.
export const FRONTEND_LICENSES_PATH = '/licenses/frontend.json';
export const NATIVE_LICENSES_PATH = '/licenses/native.json';

async function fetchList<T>(path: string): Promise<T[]> {
  const res = await fetch(path);
  if (!res.ok) throw new Error(`${path}: HTTP ${res.status}`);
  const list: unknown = await res.json();
  if (!Array.isArray(list)) throw new Error(`${path}: not a list`);
  return list as T[];
}

export function AboutSection() {
  const { t } = useTranslation();
  const [info, setInfo] = useState<AppInfo>({ name: '', version: '', authors: '' });
  const [licenses, setLicenses] = useState('');

  useEffect(() => {
    let live = true;
    invoke('get_app_info')
      .then((i) => {
        if (live) setInfo(i);
      })
      .catch((e: unknown) => console.error('Failed to get app info:', errorText(e)));
    Promise.all([fetchList<FrontendPackage>(FRONTEND_LICENSES_PATH), fetchList<NativePackage>(NATIVE_LICENSES_PATH)])
      .then(([frontend, native]) => {
        if (live) setLicenses(buildLicenseText(frontend, native));
      })
      .catch((e: unknown) => console.error('Failed to load licenses:', errorText(e)));
    return () => {
      live = false;
    };
  }, []);

  const rows: Array<[string, string, string]> = [
    ['appName', info.name, 'about-name'],
    ['version', info.version, 'about-version'],
    ['author', info.authors, 'about-authors'],
  ];
  return (
    <div className="bq-about">
      {rows.map(([label, value, id]) => (
        <div key={label} className="bq-about-row">
          <span className="bq-about-label">{t(`settings.about.${label}`)}:</span>
          <span data-testid={id}>{value}</span>
        </div>
      ))}
      <label className="bq-about-licenses">
        <span className="bq-about-label">{t('settings.about.licenses')}:</span>
        <textarea readOnly spellCheck={false} value={licenses} />
      </label>
    </div>
  );
}
