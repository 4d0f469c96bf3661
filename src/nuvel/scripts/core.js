// The page-facing core of the bridge: file URLs, the registry of callbacks
// the host answers through, and invoke().
;(function () {
  const osName = __TEMPLATE_os_name__
  // The scheme a platform uses when it serves custom protocols over
  // http(s). This platform answers custom schemes directly, so file URLs
  // do not need it.
  const protocolScheme = __TEMPLATE_protocol_scheme__

  Object.defineProperty(window.__NUVEL_INTERNALS__, 'convertFileSrc', {
    value: function (filePath, protocol = 'asset') {
      const path = encodeURIComponent(filePath)
      return `${protocol}://localhost/${path}`
    }
  })

  // Callback ids are random so that a page cannot guess the ids of calls it
  // did not make. A collision simply replaces the older registration.
  const callbacks = new Map()

  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0]
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function transformCallback(callback, once = false) {
    const id = uid()
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id)
      }
      return callback ? callback(data) : undefined
    })
    return id
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      return callback(data)
    }
    console.warn(
      `[NUVEL] Couldn't find callback id ${id}. This can happen when the page was reloaded while the host was still running an asynchronous operation.`
    )
  }

  // Calls made before window.__NUVEL_INTERNALS__.ipc exists wait here and
  // are sent, in order, once it does.
  const waiting = []
  let waitTimer = null

  function whenIpcReady(action) {
    if (window.__NUVEL_INTERNALS__.ipc) {
      action()
      return
    }
    waiting.push(action)
    if (waitTimer !== null) {
      return
    }
    waitTimer = setInterval(() => {
      if (!window.__NUVEL_INTERNALS__.ipc) {
        return
      }
      clearInterval(waitTimer)
      waitTimer = null
      for (const queued of waiting.splice(0)) {
        queued()
      }
    }, 50)
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result)
        unregisterCallback(error)
      }, true)
      const error = transformCallback((failure) => {
        reject(failure)
        unregisterCallback(callback)
      }, true)

      whenIpcReady(() => {
        window.__NUVEL_INTERNALS__.ipc({
          cmd,
          callback,
          error,
          payload,
          options
        })
      })
    })
  }

  const members = {
    transformCallback,
    unregisterCallback,
    runCallback,
    callbacks,
    invoke
  }
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(window.__NUVEL_INTERNALS__, name, { value })
  }
})()
