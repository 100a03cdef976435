// A private session bus with an unlocked keyring of the test's own (never the developer's), for
// tests of what the program keeps in the keyring. Stop it when the test ends.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Brisquel } from './fixtures';

export interface Keyring {
  bus: string;
  stop(): void;
}

export async function startKeyring(b: Brisquel): Promise<Keyring> {
  const home = path.join(b.root, 'keyring-home');
  fs.mkdirSync(home, { mode: 0o700 });
  const child = spawn(
    'dbus-run-session',
    ['--', 'sh', '-c', 'printf "\\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; echo "BUS=$DBUS_SESSION_BUS_ADDRESS"; exec sleep 3600'],
    { env: { ...b.env(), HOME: home, XDG_DATA_HOME: path.join(home, 'data') }, stdio: ['ignore', 'pipe', 'ignore'], detached: true },
  );
  const bus = await new Promise<string>((resolve, reject) => {
    let out = '';
    child.stdout!.setEncoding('utf8').on('data', (d: string) => {
      out += d;
      const m = /BUS=(\S+)/.exec(out);
      if (m) resolve(m[1]!);
    });
    child.on('exit', (code) => reject(new Error(`the private keyring ended with ${code}`)));
  });
  return {
    bus,
    stop: () => {
      try {
        process.kill(-child.pid!, 'SIGTERM'); // the bus, the keyring daemon and the shell: all started here
      } catch {
        // already gone
      }
    },
  };
}
