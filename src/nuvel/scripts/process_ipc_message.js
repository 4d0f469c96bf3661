/* Turns a call payload into a request body: binary payloads go as they are,
   everything else as JSON text. Maps, byte arrays and buffers inside a JSON
   payload are rewritten into plain JSON forms the host can read, and objects
   may supply their own wire form through __NUVEL_TO_IPC_KEY__. */
function processIpcMessage(message) {
  if (
    message instanceof ArrayBuffer ||
    ArrayBuffer.isView(message) ||
    Array.isArray(message)
  ) {
    return { contentType: 'application/octet-stream', data: message }
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return Array.from(value)
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value))
    }
    if (
      value !== null &&
      typeof value === 'object' &&
      '__NUVEL_TO_IPC_KEY__' in value
    ) {
      return value['__NUVEL_TO_IPC_KEY__']()
    }
    return value
  })
  return { contentType: 'application/json', data }
}
