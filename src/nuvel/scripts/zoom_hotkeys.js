// Keyboard and wheel zoom for web views that enable it. The level lives in
// the page, so a reload starts again from 1. This script is not wrapped in a
// function: its four declarations become global bindings of the page, hence
// the reserved-looking names. Everything else stays inside the block below.
const __NUVEL_ZOOM_OS_NAME__ = __TEMPLATE_os_name__
let __NUVEL_ZOOM_LEVEL__ = 1
const __NUVEL_ZOOM_MAX__ = 10
const __NUVEL_ZOOM_MIN__ = 0.2

{
  const applyZoom = () => {
    __NUVEL_ZOOM_LEVEL__ = Math.min(
      Math.max(__NUVEL_ZOOM_LEVEL__, __NUVEL_ZOOM_MIN__),
      __NUVEL_ZOOM_MAX__
    )
    window.__NUVEL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', {
      value: __NUVEL_ZOOM_LEVEL__
    })
  }

  window.addEventListener('keydown', (event) => {
    const modifier =
      __NUVEL_ZOOM_OS_NAME__ === 'macos' ? event.metaKey : event.ctrlKey
    if (!modifier) {
      return
    }
    if (event.key === '-') {
      __NUVEL_ZOOM_LEVEL__ -= 0.2
    } else if (event.key === '=' || event.key === '+') {
      __NUVEL_ZOOM_LEVEL__ += 0.2
    } else if (event.key === '0') {
      __NUVEL_ZOOM_LEVEL__ = 1
    } else {
      return
    }
    applyZoom()
  })

  window.addEventListener(
    'mousewheel',
    (event) => {
      if (!event.ctrlKey) {
        return
      }
      event.preventDefault()
      __NUVEL_ZOOM_LEVEL__ += event.deltaY < 0 ? 0.2 : -0.2
      applyZoom()
    },
    { passive: false }
  )
}
