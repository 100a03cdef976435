import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../bridge';
import { WELCOME_ART } from './welcomeArt';
import { waveShift, WAVE_FRAMES, wavePause } from './welcomeWave';
import './welcome.css';

// Fills its parent while the page loads and while the workspace has nothing to show: the product
// name, a greeting, and a picture through which a sideways wave runs now and then. In the empty
// workspace a hint below says how to open a pane.
export function WelcomeScreen({ hint }: { hint?: string }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const lineRefs = useRef<Array<HTMLDivElement | null>>([]);

  useEffect(() => {
    let live = true;
    invoke('get_app_info')
      .then((info) => live && setName(info.name))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let frame = 0;
    let counter = 0;
    let pause: ReturnType<typeof setTimeout> | null = null;
    const lines = WELCOME_ART.length;
    const tick = () => {
      counter += 1;
      lineRefs.current.forEach((el, i) => {
        if (el) el.style.transform = `translateX(${waveShift(counter, i, lines)}px)`;
      });
      if (counter >= WAVE_FRAMES) {
        counter = 0;
        schedule();
      } else frame = requestAnimationFrame(tick);
    };
    const schedule = () => {
      pause = setTimeout(() => {
        pause = null;
        frame = requestAnimationFrame(tick);
      }, wavePause(Math.random()));
    };
    schedule();
    return () => {
      cancelAnimationFrame(frame);
      if (pause !== null) clearTimeout(pause);
    };
  }, []);

  return (
    <div className="bq-welcome" data-testid="welcome-screen">
      <div className="bq-welcome-art" aria-hidden="true">
        {WELCOME_ART.map((line, i) => (
          <div key={i} ref={(el) => void (lineRefs.current[i] = el)}>
            {line}
          </div>
        ))}
      </div>
      <div className="bq-welcome-text">
        <div className="bq-welcome-name" data-testid="welcome-name">
          - {name} -
        </div>
        <div className="bq-welcome-title">{t('welcome.title')}</div>
        {hint && (
          <div className="bq-welcome-hint" data-testid="welcome-hint">
            {hint}
          </div>
        )}
      </div>
    </div>
  );
}
