// The terms of use. The dialog has its own language choice, so it reads these through a fixed `t`.
export default {
  terms: {
    title: 'Terms of Use',
    languageLabel: 'Language',
    languages: { en: 'English', ja: '日本語' },
    versionLine: 'Effective date: {{date}} (version {{version}})',
    intro:
      'Please read these terms before using Brisquel. By checking the box below and continuing, you agree to them.',
    agree: 'I have read and agree to the Terms of Use',
    accept: 'Agree and continue',
    sections: [
      {
        title: '1. Use of the software',
        paragraphs: [
          'You may install and use Brisquel on computers that you own or are allowed to manage. You may not remove the notices that identify the software or its authors.',
        ],
      },
      {
        title: '2. Your connections and systems',
        paragraphs: [
          'Brisquel opens terminals, SSH sessions and file transfers to the hosts that you choose. You are responsible for having the right to access those hosts and for what you do on them.',
        ],
        items: [
          'Check host keys before you trust a host for the first time.',
          'Keep your private keys and passwords safe; Brisquel never sends them anywhere except to the host or agent you connect to.',
          'Commands you run and files you transfer take effect on real systems and may not be reversible.',
        ],
      },
      {
        title: '3. Your files',
        paragraphs: [
          'Brisquel stores its settings and session in your configuration directory and keeps a log of each pane in a private temporary directory. When you edit hosts or folders, it changes the files of your ~/.ssh directory and keeps backup copies.',
          'Pane logs contain everything shown in the terminal, which may include sensitive information. Delete or protect saved logs as you would the output itself.',
        ],
      },
      {
        title: '4. Assistant features',
        paragraphs: [
          'When you enable the assistant, the text you send and the recent lines of the active terminal are sent to the endpoint that you configure. Do not enable it for terminals whose contents must not leave your machine.',
        ],
      },
      {
        title: '5. No warranty',
        paragraphs: [
          'Brisquel is provided "as is", without warranty of any kind, express or implied, including the warranties of merchantability, fitness for a particular purpose and non-infringement.',
        ],
      },
      {
        title: '6. Limitation of liability',
        paragraphs: [
          'In no event shall the authors be liable for any claim, damages or other liability arising from the use of Brisquel, including loss of data, interruption of service or damage to remote systems.',
        ],
      },
      {
        title: '7. Changes to these terms',
        paragraphs: [
          'These terms may change with a new version of Brisquel. When they do, you are asked to read and accept them again before you continue.',
        ],
      },
    ],
  },
};
