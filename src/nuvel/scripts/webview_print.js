// Printing goes through the host, which owns the print dialog.
window.print = function () {
  return window.__NUVEL_INTERNALS__.invoke('plugin:webview|print')
}
