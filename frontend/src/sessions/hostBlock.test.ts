import { describe, expect, it } from 'vitest';
import { buildBlock, editedHostLine, emptyForm, forwardForm, hostLineWords, onlyKeyPathLinesDiffer, readBlock, validateForm, validateRaw, type HostForm } from './hostBlock';

const BLOCK = [
  '# old note',
  '# Web server',
  'Host web www',
  '    HostName 10.0.0.1',
  '    User first',
  '    # keep this comment',
  '    User second',
  '    IdentityFile ~/.ssh/id_a',
  '    SetEnv FOO=1',
  '    LocalForward 8080 db:80',
  '',
].join('\n');

describe('reading a block into the form', () => {
  it('takes the display name above the Host line and the first of two single values, as ssh does', () => {
    const f = readBlock(BLOCK);
    expect(f).toMatchObject({ displayName: 'Web server', alias: 'web www', hostname: '10.0.0.1', user: 'first', identityFiles: ['~/.ssh/id_a'], localForwards: ['8080 db:80'] });
    expect(editedHostLine(`  # c\n  HOST  a b\n`)).toBe('  HOST  a b');
    expect(editedHostLine('HostName x\n')).toBeNull();
    expect(editedHostLine('Host=a b\n')).toBe('Host=a b');
  });

  it('reads Keyword=value lines', () => {
    const f = readBlock('Host=box\n  HostName = h.example\n  User=old\n  Port =2222\n  IdentityFile=~/.ssh/k\n  User late\n');
    expect(f).toMatchObject({ alias: 'box', hostname: 'h.example', user: 'old', port: '2222', identityFiles: ['~/.ssh/k'] });
  });
});

describe('form back to the block', () => {
  const edit = (change: (f: HostForm) => void, base = BLOCK) => {
    const before = readBlock(base);
    const after = structuredClone(before);
    change(after);
    return buildBlock(base, before, after);
  };

  it('gives the same text when nothing changed', () => {
    expect(edit(() => {})).toBe(BLOCK);
  });

  it('changes only the lines of changed fields and keeps comments, the other User and unknown keywords', () => {
    const out = edit((f) => {
      f.user = 'third';
      f.port = '2222';
      f.displayName = 'Web';
      f.identityFiles = ['~/.ssh/id_a', '~/.ssh/id_b'];
    });
    expect(out).toBe(
      [
        '# old note',
        '# Web',
        'Host web www',
        '    HostName 10.0.0.1',
        '    User third',
        '    # keep this comment',
        '    User second',
        '    Port 2222',
        '    IdentityFile ~/.ssh/id_a',
        '    IdentityFile ~/.ssh/id_b',
        '    SetEnv FOO=1',
        '    LocalForward 8080 db:80',
        '',
      ].join('\n'),
    );
  });

  it('removes a cleared field and writes a new forward in forward form after its kind', () => {
    const out = edit((f) => {
      f.hostname = '';
      f.localForwards = [];
      f.remoteForwards = ['9000:localhost:9000'];
      f.alias = 'web2';
    });
    expect(out.split('\n')).toEqual([
      '# old note',
      '# Web server',
      'Host web2',
      '    User first',
      '    # keep this comment',
      '    User second',
      '    IdentityFile ~/.ssh/id_a',
      '    RemoteForward 9000 localhost:9000',
      '    SetEnv FOO=1',
      '',
    ]);
  });

  it('takes every line of a cleared single field, so that ssh does not turn to a later one', () => {
    const out = edit((f) => {
      f.user = '';
    });
    expect(out.split('\n')).toEqual([
      '# old note',
      '# Web server',
      'Host web www',
      '    HostName 10.0.0.1',
      '    # keep this comment',
      '    IdentityFile ~/.ssh/id_a',
      '    SetEnv FOO=1',
      '    LocalForward 8080 db:80',
      '',
    ]);
    expect(edit((f) => { f.user = ''; }, 'Host=box\n  User=first\n  Port 22\n  User second\n')).toBe('Host=box\n  Port 22\n');
  });

  it('rewrites = lines in place, keeping how they are written', () => {
    const base = 'Host=box\n  HostName\th.example\n  User=old\n  Port = 2222\n  User=later\n';
    const out = edit((f) => {
      f.user = 'new';
      f.port = '2200';
      f.hostname = 'g.example';
      f.alias = 'box2';
    }, base);
    expect(out).toBe('Host=box2\n  HostName\tg.example\n  User=new\n  Port = 2200\n  User=later\n');
  });

  it('shows the options after an Include and keeps the Include where it stands; a new option goes above it', () => {
    const base = 'Host hs\n    Include scoped/config\n    HostName 10.0.0.5\n';
    expect(readBlock(base)).toMatchObject({ alias: 'hs', hostname: '10.0.0.5' });
    const out = edit((f) => {
      f.hostname = '10.0.0.6';
      f.port = '2200';
      f.user = 'ann';
    }, base);
    expect(out.split('\n')).toEqual(['Host hs', '    User ann', '    Port 2200', '    Include scoped/config', '    HostName 10.0.0.6', '']);
    const commented = 'Host hs\n    HostName h\n    # the team\'s options\n    Include team/config\n    User u\n';
    expect(edit((f) => { f.port = '22'; }, commented).split('\n')).toEqual([
      'Host hs', '    HostName h', '    Port 22', "    # the team's options", '    Include team/config', '    User u', '',
    ]);
  });

  it('builds a new block in the fixed order, with unknown lines of the text last', () => {
    const f = { ...emptyForm(), displayName: 'DB', alias: 'db', hostname: 'db.local', user: 'me', port: '22', identityFiles: ['~/.ssh/k'], proxyJump: 'bastion', localForwards: ['8080:db:80'], dynamicForwards: ['1080'], compression: 'yes' };
    expect(buildBlock('    SetEnv A=1\n# dropped\n', emptyForm(), f)).toBe(
      ['# DB', 'Host db', '    HostName db.local', '    User me', '    Port 22', '    IdentityFile ~/.ssh/k', '    ProxyJump bastion', '    LocalForward 8080 db:80', '    DynamicForward 1080', '    Compression yes', '    SetEnv A=1', ''].join('\n'),
    );
  });
});

describe('forward form', () => {
  it.each([
    ['8080:db:80', '8080 db:80'],
    ['127.0.0.1:8080:db:80', '127.0.0.1:8080 db:80'],
    ['8080:[::1]:80', '8080 [::1]:80'],
    ['[::1]:8080:[fe80::1]:80', '[::1]:8080 [fe80::1]:80'],
    ['  8080 db:80 ', '8080 db:80'],
    ['/tmp/sock:db:80', '/tmp/sock:db:80'],
    ['8080', '8080'],
  ])('%s is written as %s', (input, want) => {
    expect(forwardForm(input)).toBe(want);
  });
});

describe('validation', () => {
  const taken = new Set(['db', 'web']);
  const form = (over: Partial<HostForm>) => ({ ...emptyForm(), alias: 'new', hostname: 'h', ...over });
  it.each([
    [{}, {}],
    [{ alias: '  ' }, { alias: 'errorNameRequired' }],
    [{ alias: 'a a' }, { alias: 'errorAliasDuplicate' }],
    [{ alias: 'x db' }, { alias: 'errorAliasDuplicate' }],
    [{ hostname: ' ' }, { hostname: 'errorHostnameRequired' }],
    [{ port: '0' }, { port: 'errorPortInvalid' }],
    [{ port: '65536' }, { port: 'errorPortInvalid' }],
    [{ port: '22a' }, { port: 'errorPortInvalid' }],
    [{ port: '65535' }, {}],
  ] as const)('form %j gives %j', (over, want) => {
    expect(validateForm(form(over), taken)).toEqual(want);
  });

  it('checks the raw text for a Host line with a usable, free alias', () => {
    expect(validateRaw('HostName x\n', taken)).toBe('errorRawNoHost');
    expect(validateRaw('Host *\n', taken)).toBe('errorNameRequired');
    expect(validateRaw('Host web *.x\n', taken)).toBe('errorAliasDuplicate');
    expect(validateRaw('# c\nHost fresh\n', taken)).toBeNull();
  });
});

describe('hostLineWords', () => {
  it.each([
    ['Host pr1 *.corp !bad.corp', ['pr1', '*.corp', '!bad.corp']],
    ['  HOST=a\t"b" # c d', ['a', 'b']],
    ['Host web www', ['web', 'www']],
    ['Host', []],
  ])('%s', (line, words) => {
    expect(hostLineWords(line)).toEqual(words);
  });
});

describe('onlyKeyPathLinesDiffer', () => {
  const read = 'Host a\n  HostName h\n  IdentityFile ~/.ssh/id_a\n  CertificateFile ~/.ssh/id_a-cert.pub\n';
  it.each([
    ['the same block', read, true],
    ['its key lines pointed elsewhere', read.replace(/~\/\.ssh\/id_a/g, '~/.ssh/qa/id_a'), true],
    ['another line changed', read.replace('HostName h', 'HostName x'), false],
    ['a line added', `${read}  Port 2\n`, false],
    ['a key line turned into another keyword', read.replace('IdentityFile ~/.ssh/id_a', 'User x'), false],
  ])('%s', (_name, now, same) => {
    expect(onlyKeyPathLinesDiffer(read, now)).toBe(same);
  });
});
