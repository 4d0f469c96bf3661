// Records the bridge pattern as a deep-frozen object, so that nothing the
// page does later can change which path its messages take.
;(function () {
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name]
      if (value !== null && typeof value === 'object') {
        deepFreeze(value)
      }
    }
    return Object.freeze(object)
  }

  Object.defineProperty(window.__NUVEL_INTERNALS__, '__NUVEL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__)
  })
})()
