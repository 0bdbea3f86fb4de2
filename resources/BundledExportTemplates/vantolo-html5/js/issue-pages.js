// The index's list of pages: the export fills in the numbers of the pages each orientation has,
// so that only pages written are linked.
(function () {
  var series = {landscape: __$VTL_PAGE_SERIES_LANDSCAPE_IPAD$__, portrait: __$VTL_PAGE_SERIES_PORTRAIT_IPAD$__};
  Object.keys(series).forEach(function (orientation) {
    var section = document.getElementById(orientation), list = section.querySelector('ol');
    series[orientation].forEach(function (number) {
      var link = document.createElement('a'), item = document.createElement('li');
      link.href = 'pages/' + orientation + '/page' + number + '.htm';
      link.textContent = 'Page ' + (number + 1);
      item.appendChild(link);
      list.appendChild(item);
    });
    section.hidden = series[orientation].length === 0;
  });
})();
