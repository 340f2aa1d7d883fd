// Every text the page's scripts show, in one place: the status line in the window's own
// words, why the page is out of the room, the notes under the picture, and the names a
// screen reader gives the colours.

export const Status = Object.freeze({
  None: '接続なし',
  Waiting: '接続待機中',
  Connected: '接続中',
  Disconnected: '切断しました',
  count: (text) => `${text} 人接続中`,
});

// Why the connection ended or never began, shown beside the status.
export const Reason = Object.freeze({
  full: '部屋が満員です',
  keyRefused: '鍵が受け付けられませんでした',
  refused: 'サーバーに断られました',
  serverGone: 'サーバーが終了しました',
  unreachable: 'サーバーに接続できません',
  ended: 'サーバーから切断されました',
});

export const Note = Object.freeze({
  moduleFailed: (message) => `描画モジュールを読み込めません: ${message}`,
  viewer: '見るだけの参加です。描くことはできません。',
  refusedWithKey: '入れませんでした。リンクの鍵が違うか、サーバーが止まっています。',
  refusedWithoutKey:
    '入れませんでした。この部屋には鍵付きのリンク (#key=…) が必要か、サーバーが止まっています。',
});

// Palette boxes 1..16.
export const ColourNames = Object.freeze([
  '白', '黒', '灰色', '明るい灰色', '暗い赤', '赤', 'オリーブ', '黄',
  '暗い緑', '緑', '青緑', '水色', '紺', '青', '紫', '赤紫',
]);

export const currentColour = (name) => `現在の色: ${name}`;
