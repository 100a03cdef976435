// A real OpenSSH server for end-to-end tests, the twin of tests/support/sshd_fixture.hpp: sshd on
// 127.0.0.1 and a free high port with its own host keys, config, authorized keys and log in a scratch
// directory. As root (here and in CI) it is a root sshd with PAM that logs in a test user with a plain
// shell and a known password (PTYs, password and keyboard-interactive logins work); otherwise it runs
// as the current user, key logins only, and `privileged` is false.
//
//   const sshd = await Sshd.start({ configLines: ['MaxSessions 1'] });
//   sshd.writeClientHome(brisquel.home, 'web');   // ~/.ssh/config "Host web", id_ed25519, known_hosts
//   ...
//   await sshd.stop();
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect } from '@playwright/test';
import { freePort, type Brisquel } from './fixtures';

const here = path.dirname(fileURLToPath(import.meta.url));
const TEST_USER = 'bqsshtest';
const TEST_USER_HOME = '/var/lib/bqsshtest';
export const SSHD_PASSWORD = 'bq-Test-pass-7';

export interface SshdOptions {
  // sshd_config lines placed first, so they win over the fixture's own.
  configLines?: string[];
}

// Every process below `root`, found before any of them dies and is re-parented.
function descendants(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const line of execFileSync('ps', ['-eo', 'pid=,ppid='], { encoding: 'utf8' }).split('\n')) {
    const [pid, ppid] = line.trim().split(/\s+/).map(Number);
    if (!pid) continue;
    children.set(ppid, [...(children.get(ppid) ?? []), pid]);
  }
  const out: number[] = [];
  for (let queue = [root]; queue.length; ) {
    const next = children.get(queue.shift()!) ?? [];
    out.push(...next);
    queue.push(...next);
  }
  return out;
}

export class Sshd {
  private constructor(
    readonly dir: string,
    readonly workDir: string,
    readonly port: number,
    readonly user: string,
    readonly privileged: boolean,
    private readonly child: ChildProcess,
  ) {}

  get clientKey(): string {
    return path.join(this.dir, 'client_ed25519');
  }
  get logPath(): string {
    return path.join(this.dir, 'sshd.log');
  }
  logText(): string {
    return fs.existsSync(this.logPath) ? fs.readFileSync(this.logPath, 'utf8') : '';
  }
  hostKeyPub(type: 'ed25519' | 'ecdsa' = 'ed25519'): string {
    return path.join(this.dir, `ssh_host_${type}_key.pub`);
  }
  knownHostsLines(): string {
    return ['ed25519', 'ecdsa']
      .map((t) => `[127.0.0.1]:${this.port} ${fs.readFileSync(path.join(this.dir, `ssh_host_${t}_key.pub`), 'utf8').trim()}\n`)
      .join('');
  }
  configBlock(alias: string): string {
    return `Host ${alias}\n  HostName 127.0.0.1\n  Port ${this.port}\n  User ${this.user}\n  IdentityFile ${this.clientKey}\n  IdentitiesOnly yes\n`;
  }
  // <home>/.ssh (0700) with config, known_hosts and id_ed25519; appends when they exist.
  writeClientHome(home: string, alias: string, { knownHosts = true } = {}): void {
    const ssh = path.join(home, '.ssh');
    fs.mkdirSync(ssh, { recursive: true, mode: 0o700 });
    fs.appendFileSync(path.join(ssh, 'config'), this.configBlock(alias), { mode: 0o600 });
    if (knownHosts) fs.appendFileSync(path.join(ssh, 'known_hosts'), this.knownHostsLines(), { mode: 0o600 });
    if (!fs.existsSync(path.join(ssh, 'id_ed25519'))) {
      fs.copyFileSync(this.clientKey, path.join(ssh, 'id_ed25519'));
      fs.copyFileSync(`${this.clientKey}.pub`, path.join(ssh, 'id_ed25519.pub'));
      fs.chmodSync(path.join(ssh, 'id_ed25519'), 0o600);
    }
  }
  authorize(publicKeyFile: string): void {
    fs.appendFileSync(path.join(this.dir, 'authorized_keys'), fs.readFileSync(publicKeyFile, 'utf8').trimEnd() + '\n');
  }
  async waitForLog(needle: string, count = 1): Promise<void> {
    await expect.poll(() => this.logText().split(needle).length - 1, { message: `sshd log: ${needle}` }).toBeGreaterThanOrEqual(count);
  }

  // Ends sshd and every session it started (each runs in its own session, so a group kill misses them).
  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      for (const pid of descendants(this.child.pid!)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGKILL');
      await exited;
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
    fs.rmSync(this.workDir, { recursive: true, force: true });
  }

  static async start(options: SshdOptions = {}): Promise<Sshd> {
    const privileged = process.getuid?.() === 0;
    let user = os.userInfo().username;
    if (privileged) {
      execFileSync(path.resolve(here, '../../tests/support/ensure-sshd-test-user'), [TEST_USER, TEST_USER_HOME, SSHD_PASSWORD]);
      user = TEST_USER;
      fs.mkdirSync('/run/sshd', { recursive: true, mode: 0o755 });
    }
    const dir = fs.mkdtempSync('/tmp/bq-sshd-');
    fs.chmodSync(dir, 0o711);
    const workDir = fs.mkdtempSync('/tmp/bq-sshd-work-');
    fs.chmodSync(workDir, 0o755);
    if (privileged) execFileSync('chown', [`${user}:`, workDir]);
    for (const type of ['ed25519', 'ecdsa'])
      execFileSync('ssh-keygen', ['-q', '-t', type, '-N', '', '-C', '', '-f', path.join(dir, `ssh_host_${type}_key`)]);
    execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'bq-client', '-f', path.join(dir, 'client_ed25519')]);
    const authorized = path.join(dir, 'authorized_keys');
    fs.copyFileSync(path.join(dir, 'client_ed25519.pub'), authorized);
    fs.chmodSync(authorized, 0o644);

    let failures = '';
    for (let attempt = 0; attempt < 5; attempt++) {
      const port = await freePort();
      const config = [
        ...(options.configLines ?? []),
        `ListenAddress 127.0.0.1:${port}`,
        `HostKey ${path.join(dir, 'ssh_host_ed25519_key')}`,
        `HostKey ${path.join(dir, 'ssh_host_ecdsa_key')}`,
        'PidFile none',
        `AuthorizedKeysFile ${authorized}`,
        'StrictModes no',
        `UsePAM ${privileged ? 'yes' : 'no'}`,
        `PasswordAuthentication ${privileged ? 'yes' : 'no'}`,
        `KbdInteractiveAuthentication ${privileged ? 'yes' : 'no'}`,
        'PubkeyAuthentication yes',
        `AllowUsers ${user}`,
        'AllowTcpForwarding yes',
        'AllowAgentForwarding yes',
        'X11Forwarding no',
        'PrintMotd no',
        'PrintLastLog no',
        'UseDNS no',
        'MaxStartups 100:30:200',
        'LogLevel VERBOSE',
        'Subsystem sftp /usr/lib/openssh/sftp-server',
      ].join('\n');
      fs.writeFileSync(path.join(dir, 'sshd_config'), config + '\n');
      fs.rmSync(path.join(dir, 'sshd.log'), { force: true });
      const child = spawn('/usr/sbin/sshd', ['-D', '-E', path.join(dir, 'sshd.log'), '-f', path.join(dir, 'sshd_config')], { stdio: 'ignore' });
      const sshd = new Sshd(dir, workDir, port, user, privileged, child);
      const listening = `Server listening on 127.0.0.1 port ${port}`;
      const ok = await new Promise<boolean>((resolve) => {
        const timer = setInterval(() => {
          if (sshd.logText().includes(listening)) done(true);
        }, 20);
        const done = (value: boolean) => {
          clearInterval(timer);
          clearTimeout(limit);
          child.off('exit', onExit);
          resolve(value);
        };
        const onExit = () => done(false);
        const limit = setTimeout(() => done(false), 15_000);
        child.on('exit', onExit);
      });
      if (ok) return sshd;
      failures += sshd.logText();
      child.kill('SIGKILL');
    }
    throw new Error(`sshd did not start:\n${failures}`);
  }
}

// OpenSSH's own clients take ~/.ssh from the passwd entry, not from HOME: a passwd of one entry whose
// home is the test's home, through nss_wrapper.
export function nssWrapperEnv(b: Brisquel): Record<string, string> {
  const { uid, gid, username } = os.userInfo();
  const passwd = path.join(b.root, 'nss-passwd');
  const group = path.join(b.root, 'nss-group');
  fs.writeFileSync(passwd, `${username}:x:${uid}:${gid}:Tester:${b.home}:/bin/sh\n`);
  fs.writeFileSync(group, `${username}:x:${gid}:\n`);
  return { LD_PRELOAD: 'libnss_wrapper.so', NSS_WRAPPER_PASSWD: passwd, NSS_WRAPPER_GROUP: group };
}
