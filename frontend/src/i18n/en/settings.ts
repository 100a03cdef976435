// Texts of the settings area. The settings dialog adds its sections here.
export default {
  settings: {
    themes: {
      custom: 'Custom',
      categories: {
        dark: '── Dark Themes ──',
        light: '── Light Themes ──',
        colorDark: '── Color Themes (Dark) ──',
        colorLight: '── Color Themes (Light) ──',
      },
    },
  },
};
