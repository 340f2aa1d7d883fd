// Every text the page's scripts show, in one place: the status line in the window's own
// words, and the notes under the picture.

export const Status = Object.freeze({
  None: '接続なし',
  Waiting: '接続待機中',
  Connected: '接続中',
  Disconnected: '切断しました',
  count: (text) => `${text} 人接続中`,
});

export const Note = Object.freeze({
  moduleFailed: (message) => `描画モジュールを読み込めません: ${message}`,
  viewer: '見るだけの参加です。描くことはできません。',
  refusedWithKey: '入れませんでした。リンクの鍵が違うか、サーバーが止まっています。',
  refusedWithoutKey:
    '入れませんでした。この部屋には鍵付きのリンク (#key=…) が必要か、サーバーが止まっています。',
});
