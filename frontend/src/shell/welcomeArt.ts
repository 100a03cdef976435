// The picture behind the welcome text, one string per line.
export const WELCOME_ART: readonly string[] = String.raw`
 ___________________________________________________________________________
|  o o o                         brisquel                                   |
|---------------------------------------------------------------------------|
| $ ssh -J bastion web-01                                                   |
| Last login: from 10.0.0.4                                                 |
| web-01:~$ uptime                                                          |
|  10:42:07 up 128 days,  3:11,  1 user,  load average: 0.08, 0.05, 0.01    |
| web-01:~$ ls ~/.ssh                                                       |
| config  config.d  id_ed25519  id_ed25519.pub  known_hosts                 |
| web-01:~$ _                                                               |
|                                                                           |
|     ____   ____   ___  ____    ___   _   _  _____  _                      |
|    | __ ) |  _ \ |_ _|/ ___|  / _ \ | | | || ____|| |                     |
|    |  _ \ | |_) | | | \___ \ | | | || | | ||  _|  | |                     |
|    | |_) ||  _ <  | |  ___) || |_| || |_| || |___ | |___                  |
|    |____/ |_| \_\|___||____/  \__\_\ \___/ |_____||_____|                 |
|                                                                           |
|  [ local ]  [ ssh: web-01 ]  [ sftp: backup ]  [ wsl ]                    |
|___________________________________________________________________________|
`
  .split('\n')
  .filter((line, i, all) => !(line === '' && (i === 0 || i === all.length - 1)));
