// Filled by the storage client.
