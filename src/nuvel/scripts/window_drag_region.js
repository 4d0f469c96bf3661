// Lets the page mark parts of itself as the window's title bar: pressing the
// mouse on an element marked data-nuvel-drag-region starts moving the
// window, and a double click toggles maximize. Controls inside a region stay
// usable unless the region is marked "deep".
const osName = __TEMPLATE_os_name__
const attribute = 'data-nuvel-drag-region'

const clickableTags = new Set([
  'A',
  'BUTTON',
  'INPUT',
  'SELECT',
  'TEXTAREA',
  'LABEL',
  'SUMMARY'
])
const clickableRoles = new Set([
  'button',
  'link',
  'menuitem',
  'tab',
  'checkbox',
  'radio',
  'switch',
  'option'
])

function isClickable(element) {
  if (clickableTags.has(element.tagName)) {
    return true
  }
  if (
    element.hasAttribute('contenteditable') &&
    element.getAttribute('contenteditable') !== 'false'
  ) {
    return true
  }
  if (
    element.hasAttribute('tabindex') &&
    element.getAttribute('tabindex') !== '-1'
  ) {
    return true
  }
  return clickableRoles.has(element.getAttribute('role'))
}

function isDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) {
      continue
    }
    const value = element.getAttribute(attribute)
    if (value === null) {
      if (isClickable(element)) {
        return false
      }
      continue
    }
    if (value === 'false') {
      return false
    }
    if (value === 'deep') {
      return true
    }
    if (value === '' || value === 'true') {
      return element === event.target
    }
  }
  return false
}

// Where the second press of a double click happened; the release must land
// on the same spot for the double click to toggle maximize.
let doubleClickStart = null

document.addEventListener('mousedown', (event) => {
  if (
    event.button !== 0 ||
    (event.detail !== 1 && event.detail !== 2) ||
    !isDragRegion(event)
  ) {
    return
  }
  if (osName === 'macos' && event.detail === 2) {
    doubleClickStart = { x: event.clientX, y: event.clientY }
    return
  }
  event.preventDefault()
  event.stopImmediatePropagation()
  const command =
    event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
  window.__NUVEL_INTERNALS__.invoke(`plugin:window|${command}`)
})

if (osName === 'macos') {
  document.addEventListener('mouseup', (event) => {
    if (
      event.button === 0 &&
      event.detail === 2 &&
      doubleClickStart !== null &&
      event.clientX === doubleClickStart.x &&
      event.clientY === doubleClickStart.y &&
      isDragRegion(event)
    ) {
      window.__NUVEL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize')
    }
  })
}
