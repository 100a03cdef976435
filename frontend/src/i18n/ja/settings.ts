export default {
  settings: {
    themes: {
      custom: 'カスタム',
      categories: {
        dark: '── ダークテーマ ──',
        light: '── ライトテーマ ──',
        colorDark: '── カラー系 (ダーク) ──',
        colorLight: '── カラー系 (ライト) ──',
      },
    },
  },
};
