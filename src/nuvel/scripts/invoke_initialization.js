// Installs window.__NUVEL_INTERNALS__.postMessage, the transport that carries
// one call message to the host. The invoke key is an argument of the factory
// below and nothing else: no property holds it, and the transport function
// handed to the page does not contain it in its text, so neither the page's
// globals nor postMessage.toString() reveal it.
;(function () {
  function createTransport(
    processIpcMessage,
    osName,
    fetchChannelDataCommand,
    invokeKey
  ) {
    // Taken now, before any script of the page runs, so that a page which
    // later replaces window.fetch does not get to see the request headers.
    const send = window.fetch.bind(window)

    // Goes from false to true once, when the custom protocol fails; the page
    // then talks through the message channel for the rest of its life.
    let customProtocolIpcBlocked = false

    function readBody(response) {
      const contentType = (response.headers.get('content-type') || '').split(
        ','
      )[0]
      switch (contentType) {
        case 'application/json':
          return response.json()
        case 'text/plain':
          return response.text()
        default:
          return response.arrayBuffer()
      }
    }

    function sendIpcMessage(message) {
      const { cmd, callback, error, payload, options } = message

      if (!customProtocolIpcBlocked) {
        const { contentType, data } = processIpcMessage(payload)
        const headers = new Headers((options && options.headers) || {})
        headers.set('Content-Type', contentType)
        headers.set('Nuvel-Callback', callback)
        headers.set('Nuvel-Error', error)
        headers.set('Nuvel-Invoke-Key', invokeKey)
        send(window.__NUVEL_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
          method: 'POST',
          body: data,
          headers
        })
          .then((response) => {
            const id =
              response.headers.get('Nuvel-Response') === 'ok' ? callback : error
            return readBody(response).then((body) => [id, body])
          })
          .then(
            ([id, body]) => {
              window.__NUVEL_INTERNALS__.runCallback(id, body)
            },
            (e) => {
              console.warn(
                'IPC custom protocol failed, Nuvel will now use the postMessage interface instead',
                e
              )
              customProtocolIpcBlocked = true
              sendIpcMessage(message)
            }
          )
        return
      }

      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked },
        payload,
        __NUVEL_INVOKE_KEY__: invokeKey
      })
      window.ipc.postMessage(data)
    }

    return sendIpcMessage
  }

  Object.defineProperty(window.__NUVEL_INTERNALS__, 'postMessage', {
    value: createTransport(
      __RAW_process_ipc_message_fn__,
      __TEMPLATE_os_name__,
      __TEMPLATE_fetch_channel_data_command__,
      __TEMPLATE_invoke_key__
    )
  })
})()
